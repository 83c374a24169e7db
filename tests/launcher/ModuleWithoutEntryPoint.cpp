// A loadable module that exports no principal class entry point.
extern "C" __attribute__((visibility("default"))) int ModuleWithoutEntryPointMarker(void)
{
    return 1;
}
