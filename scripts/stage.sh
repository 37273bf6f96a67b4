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
