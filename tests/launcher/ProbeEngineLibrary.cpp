// A shared library that a probe engine links and otherwise ignores: that
// engine loads only where its library is found (beside it, by its run path).
extern "C" __attribute__((visibility("default"))) int ProbeEngineLibraryMarker(void)
{
    return 1;
}
