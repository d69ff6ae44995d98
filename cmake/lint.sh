#!/bin/sh
# lint.sh BUILD JOBS: clang-tidy (.clang-tidy; under tests/ also tests/.clang-tidy) and cppcheck
# on every C++ source of the tool and its tests that the release tree BUILD compiles, each source
# once, with the flags it is compiled with there, JOBS at a time. It builds nothing: the tree's
# compile database gives the flags and its dependency files the project's headers that each source
# includes. A source is checked again only when it, one of those headers, its flags, the checks'
# settings or the tools change (stamps in BUILD/lint/; cppcheck keeps its own results in
# BUILD/lint/cppcheck). Any finding fails it.
set -eu
case ${1:-} in
  --tidy)  # --tidy LINT FILE STAMP KEY: one source through clang-tidy, as xargs starts it
    log=$(mktemp)
    status=0
    # The release flags' -fno-fat-lto-objects is GCC's; clang ignores it and says so.
    clang-tidy --quiet -p "$2" --extra-arg=-Wno-error --extra-arg=-Wno-ignored-optimization-argument \
      "$3" >"$log" 2>&1 || status=$?
    if [ "$status" = 0 ]; then
      echo "$5" >"$4"
    else
      rm -f "$4"
      grep -v -E "^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$" "$log" || true
    fi
    rm -f "$log"
    exit "$status"
    ;;
esac
build=$(cd "$1" && pwd)
jobs=$2
sources=$(cd "$(dirname "$0")/.." && pwd)
lint=$build/lint
mkdir -p "$lint/stamps" "$lint/cppcheck"
[ -f "$build/compile_commands.json" ] || { echo "lint.sh: no compile database in $build" >&2; exit 2; }

# The project's own C++ sources, each once (a source compiled into two targets is checked with the
# flags of the first), in a compile database of their own that both tools read.
awk -v root="$sources/" -v build="$build/" '
  BEGIN { print "[" }
  /^\{/ { entry = ""; file = ""; next }
  /^\}/ {
    if (index(file, root) == 1 && index(file, build) != 1 && file ~ /\.cpp$/ && !(file in seen)) {
      seen[file] = 1
      printf "%s{\n%s\n}", (count++ ? ",\n" : ""), entry
    }
    next
  }
  /^  "file": / { file = $0; sub(/^  "file": "/, "", file); sub(/",?$/, "", file) }
  /^  "/ { line = $0; sub(/,$/, "", line); entry = entry (entry == "" ? "" : ",\n") line }
  END { print "\n]" }
' "$build/compile_commands.json" >"$lint/compile_commands.json"
grep -q "\"file\": \"$sources/tests/" "$lint/compile_commands.json" || {
  echo "lint.sh: $build builds no test program (BUILD_TESTING=OFF); lint checks the tests too" >&2
  exit 2
}

# Every setting that changes a finding: the checks, the tools.
settings=$(cat "$sources/.clang-tidy" "$sources/tests/.clang-tidy"; clang-tidy --version; cppcheck --version)
# For each source, its key: its flags, its bytes, those of the project's headers it includes and
# the settings. A source whose stamp holds its key was checked as it is.
pending=$lint/pending
: >"$pending"
awk '
  /^  "directory": / { directory = $0; sub(/^  "directory": "/, "", directory); sub(/",?$/, "", directory) }
  /^  "file": / { file = $0; sub(/^  "file": "/, "", file); sub(/",?$/, "", file) }
  /^  "command": / {
    command = $0
    output = command; sub(/.* -o /, "", output); sub(/ .*/, "", output)
  }
  /^\}/ { print file "\t" directory "/" output ".d\t" command }
' "$lint/compile_commands.json" | while IFS="$(printf '\t')" read -r file depfile command; do
  stamp=$lint/stamps/$(echo "${file#"$sources"/}" | tr / _).tidy
  if [ -f "$depfile" ]; then
    headers=$(tr -s ' \\' '\n\n' <"$depfile" | grep "^$sources/" | grep -v -x -F "$file" | sort -u)
  else
    headers=unknown-$$  # not built yet: which headers it takes is not known, so always checked
  fi
  # shellcheck disable=SC2086
  key=$({ echo "$command"; echo "$settings"; cat "$file"; for header in $headers; do
          [ -f "$header" ] && { echo "$header"; cat "$header"; } || echo "$header"; done; } |
        sha256sum | cut -d' ' -f1)
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
    continue
  fi
  printf '%s\n%s\n%s\n' "$file" "$stamp" "$key" >>"$pending"
done
total=$(grep -c '"file":' "$lint/compile_commands.json")
to_check=$(($(wc -l <"$pending") / 3))
echo "clang-tidy: $to_check of the $total sources changed since they were last checked"
status=0
tr '\n' '\0' <"$pending" | xargs -0 -r -n 3 -P "$jobs" sh "$0" --tidy "$lint" || status=1

echo "cppcheck: the same $total sources"
cppcheck --project="$lint/compile_commands.json" -j "$jobs" --cppcheck-build-dir="$lint/cppcheck" \
  --enable=warning,performance,portability --std=c++20 --library=googletest --library=posix \
  --inline-suppr --error-exitcode=1 --quiet || status=1
[ "$status" = 0 ] && echo "lint: no finding in the $total sources"
exit "$status"
