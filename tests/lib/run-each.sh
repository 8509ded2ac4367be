# Runs each test file with the caller's `run_file` function, one at a time. A file that fails is run
# once more, and only its second result counts; the first failure stays in the output (its counts
# renamed) so a flaky test is visible rather than hidden. Returns non-zero when any file failed.
run_each() { # run_file_function file...
  local runner=$1; shift
  local status=0 file attempt rc
  for file in "$@"; do
    attempt=$(mktemp)
    "$runner" "$file" > "$attempt" 2>&1
    rc=$?
    if [ "$rc" != 0 ]; then
      sed -E 's/^# (pass|fail) /# first attempt \1 /' "$attempt"
      echo "# $file failed; running it once more"
      "$runner" "$file"
      rc=$?
    else
      cat "$attempt"
    fi
    rm -f "$attempt"
    [ "$rc" = 0 ] || status=1
  done
  return "$status"
}
