# Each schema file of the SDK, in import order. Included from the SDK's own
# CMakeLists.txt: the generating commands must live in the directory of the
# target that compiles their output.
quorvel_generate_messages(quorvelads_objects
  QuorvelAds/schema/tolvar/wrappers.proto
)
