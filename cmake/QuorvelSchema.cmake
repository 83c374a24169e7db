# quorvel_generate_messages(<target> <file.proto>...)
#
# Runs protoc with our code generator over each schema file (paths relative to
# the source root, as imports name them) and compiles the generated C++ into
# <target>. Generated files go to the build tree, never to the source tree:
#   <build>/generated/<dir>/<stem>.qv.h and .qv.cpp
# Adding a schema file to the SDK is one more line in schema/schema.cmake.
set(QUORVEL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

function(quorvel_generate_messages target)
  foreach(proto IN LISTS ARGN)
    get_filename_component(dir ${proto} DIRECTORY)
    get_filename_component(stem ${proto} NAME_WE)
    set(out_h ${QUORVEL_GENERATED_DIR}/${dir}/${stem}.qv.h)
    set(out_cpp ${QUORVEL_GENERATED_DIR}/${dir}/${stem}.qv.cpp)
    set(depfile ${QUORVEL_GENERATED_DIR}/${dir}/${stem}.qv.d)
    add_custom_command(
      # protoc's dependency file names the .qv.cpp first: Ninja matches it
      # against the first output, and with another order it would treat the
      # step as dirty on every build.
      OUTPUT ${out_cpp} ${out_h}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVEL_GENERATED_DIR}/${dir}
      COMMAND protobuf::protoc
              --plugin=protoc-gen-quorvel=$<TARGET_FILE:protoc-gen-quorvel>
              --quorvel_out=${QUORVEL_GENERATED_DIR}
              --dependency_out=${depfile}
              -I${CMAKE_SOURCE_DIR} -I${Protobuf_INCLUDE_DIRS}
              ${proto}
      DEPENDS ${CMAKE_SOURCE_DIR}/${proto} protoc-gen-quorvel
      DEPFILE ${depfile}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      COMMENT "Generating messages of ${proto}"
      VERBATIM)
    target_sources(${target} PRIVATE ${out_cpp} ${out_h})
  endforeach()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${QUORVEL_GENERATED_DIR}>)
endfunction()
