# Shared by the tests that mount: runs the calling test script again in a
# private mount namespace, so whatever it mounts goes away with it, or
# skips (exit 77), saying why, where that cannot be had. Source it (and
# tests/skip_lib.sh), then call: in_private_mount_namespace CASE WHY_ROOT "$@"
in_private_mount_namespace() {  # CASE WHY_ROOT ARGS...
  local case=$1 why=$2
  shift 2
  [[ -z ${TREE_TEST_NAMESPACE:-} ]] || return 0
  ((EUID == 0)) || skip "$case needs root $why, in a private mount namespace"
  command -v unshare > /dev/null || skip "unshare is missing"
  unshare -m --propagation private true 2> /dev/null ||
    skip "cannot make a private mount namespace here"
  TREE_TEST_NAMESPACE=1 exec unshare -m --propagation private bash "$0" "$@"
}
