# Encodes a text-format message into its binary encoding with protoc:
#   cmake -DPROTOC=... -DINCLUDE_DIRS=a;b -DPROTO=file.proto -DTYPE=pkg.Msg
#         -DINPUT=in.txtpb -DOUTPUT=out.binpb -P EncodeTextMessage.cmake
set(include_args)
foreach(dir IN LISTS INCLUDE_DIRS)
  list(APPEND include_args -I${dir})
endforeach()
execute_process(
  COMMAND ${PROTOC} ${include_args} --encode=${TYPE} ${PROTO}
  INPUT_FILE ${INPUT}
  OUTPUT_FILE ${OUTPUT}
  RESULT_VARIABLE result
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "protoc could not encode ${INPUT}: ${errors}")
endif()
