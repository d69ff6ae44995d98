#!/bin/sh
# relative-compile.sh SOURCE_DIR COMPILER ARG...: runs the compiler with SOURCE_DIR written
# relative to the directory the compile runs in. clang 14 keeps a compile's whole command line in
# the PDB, so only relative paths make the PDB, and the exe that carries its hash, the same
# wherever the checkout is.
set -eu
source_dir=$1
shift
relative=$(realpath --relative-to=. "$source_dir")
count=$#
while [ "$count" -gt 0 ]; do
  argument=$1
  shift
  count=$((count - 1))
  case $argument in
    "$source_dir") argument=$relative ;;
    "$source_dir"/*) argument=$relative/${argument#"$source_dir"/} ;;
    -I"$source_dir") argument=-I$relative ;;
    -I"$source_dir"/*) argument=-I$relative/${argument#-I"$source_dir"/} ;;
  esac
  set -- "$@" "$argument"
done
exec "$@"
