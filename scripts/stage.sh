# Sourced by the build scripts: `stage NAME COMMAND...` runs COMMAND and, when $KUV_STAGE_LOG names a
# file (CI sets it), appends how long it took, so a CI log ends with where its time went.
stage() {
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  if [ -n "${KUV_STAGE_LOG:-}" ]; then
    printf '%s\t%d\t%s\n' "$name" $((SECONDS - start)) "$([ $status -eq 0 ] && echo ok || echo "failed ($status)")" >>"$KUV_STAGE_LOG"
  fi
  return $status
}

# Tests run two to a processor (KUV_TEST_JOBS to choose): most of them wait on the run loop, a local
# service or a child process rather than compute, so one per processor leaves half the machine idle.
test_jobs() {
  echo "${KUV_TEST_JOBS:-$(( $(nproc) * 2 ))}"
}

# The modules whose tests CI runs under ASan + UBSan (KUV_SANITIZE_MODULES, "all" for every one): those
# that read what the network and the disk bring and run on several threads, and the monkey run of the
# whole client (about 35 s of 2 000 gestures under ASan on two cores). The whole suite under the
# sanitizers would take a 2-core CI machine past its time.
sanitize_modules() {
  echo "${KUV_SANITIZE_MODULES:-foundation net media coredata uikit store service reader sample_service soak}"
}

# The modules whose tests CI runs under ThreadSanitizer (KUV_TSAN_MODULES): the platform's threaded
# ones (queues, pools, the transfer thread, the store's contexts) and the class modules that drive them
# (the store's records and sync, the downloads, the reader's page loading, the detail page's download
# batches).
tsan_modules() {
  echo "${KUV_TSAN_MODULES:-foundation net coredata store download reader detail}"
}

# How many processes each of those binaries' cases are dealt among (KUV_TSAN_SHARDS): whole, the reader's
# binary alone took four minutes under ThreadSanitizer; in batches of a suite, every process that meets
# fontconfig's threads (scripts/tsan.supp) stalls seconds reading the binary's symbols before it can tell
# the report suppressed, which was long enough for the reader's timed waits to fail.
tsan_shards() {
  echo "${KUV_TSAN_SHARDS:-4}"
}

# KUV_PHASE splits a build script's work: "build" configures and builds, "test" runs what was built, and
# "all" (the default) does both. CI builds the sanitizer trees while the plain tree's tests run.
phase_builds() { [ "${KUV_PHASE:-all}" != test ]; }
phase_tests() { [ "${KUV_PHASE:-all}" != build ]; }
