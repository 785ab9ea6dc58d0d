# Sourced by the cross-build CI steps.
# build_googletest TOOLCHAIN_FILE WORK_DIR JOBS
# Builds GoogleTest from Debian's sources (/usr/src/googletest) with the given
# toolchain and installs it into WORK_DIR/gtest; the log is WORK_DIR/gtest.log.
# Returns non-zero (after printing the log's end) when a stage fails.
build_googletest() {
  local toolchain=$1 work=$2 jobs=$3 log=$2/gtest.log
  cmake -S /usr/src/googletest -B "$work/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$work/gtest" \
    >"$log" 2>&1 || { cat "$log"; echo "configure GoogleTest failed" >&2; return 1; }
  cmake --build "$work/gtest-build" -j"$jobs" >>"$log" 2>&1 \
    || { tail -n 40 "$log"; echo "build GoogleTest failed" >&2; return 1; }
  cmake --install "$work/gtest-build" >>"$log" 2>&1 \
    || { tail -n 40 "$log"; echo "install GoogleTest failed" >&2; return 1; }
}
