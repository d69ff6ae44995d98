#!/bin/sh
# source-tarball.sh check | pack OUT VERSION, run at the top of the sources.
# check: stops (status 1, with the reason) unless the sources are a git checkout of their own whose
#   tracked files are as committed, so that what is built is what the source tarball holds; with
#   FROM_WORK_TREE=1 it says what it takes instead, and goes on.
# pack: OUT/framelabels-VERSION.tar.gz, the commit's files in a folder framelabels-VERSION/, or
#   with FROM_WORK_TREE=1 the files as they are (git's tracked files, or outside git every file but
#   the build trees). Either way folders and programs 0755, other files 0644, owned by root,
#   dated by the commit (SOURCE_DATE_EPOCH), gzip without a name or time: the same sources give
#   the same tarball.
set -eu
what=$1
top=$(pwd -P)
in_git=no
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$top" ]; then
  in_git=yes
fi
changed() { [ -n "$(git status --porcelain --untracked-files=no)" ]; }

if [ "$what" = check ]; then
  if [ "${FROM_WORK_TREE:-}" = 1 ]; then
    if [ $in_git = no ]; then
      echo "FROM_WORK_TREE=1: not a git checkout; packing and building the files here as they are"
    elif changed; then
      echo "FROM_WORK_TREE=1: packing and building the work tree with its uncommitted changes"
    fi
    exit 0
  fi
  if [ $in_git = no ]; then
    echo "$top is not a git checkout: the source tarball is the commit's, and there is none here." >&2
    echo "To build from an unpacked source tarball, taking its files as they are: FROM_WORK_TREE=1" >&2
    exit 1
  fi
  if changed; then
    echo "uncommitted changes to tracked files (git status): the programs would be built from them" >&2
    echo "and the source tarball from the last commit. Commit or stash them, or take the work tree" >&2
    echo "as it is with FROM_WORK_TREE=1." >&2
    git status --short --untracked-files=no >&2
    exit 1
  fi
  exit 0
fi

[ "$what" = pack ] || { echo "source-tarball.sh: check, or pack OUT VERSION" >&2; exit 2; }
out=$2
name=framelabels-$3
tarball=$out/$name.tar.gz
scratch=$(mktemp -d "${TMPDIR:-/tmp}/framelabels-dist-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
if [ "${FROM_WORK_TREE:-}" != 1 ]; then
  # tar.umask: git's default leaves folders 0775 and files 0664.
  git -c tar.umask=0022 archive --format=tar --prefix="$name/" -o "$scratch/sources.tar" HEAD
else
  if [ $in_git = yes ]; then
    git ls-files -z --cached | xargs -0 -r sh -c 'for f; do [ -e "$f" ] && echo "$f"; done' sh \
      >"$scratch/files"
  else
    find . \( -path './build' -o -path './build-*' -o -path './.git' \) -prune -o \
      ! -type d -print | sed 's|^\./||' >"$scratch/files"
  fi
  # Staged in a folder of the tarball's name, so that it holds every folder too.
  mkdir "$scratch/$name"
  tr '\n' '\0' <"$scratch/files" | xargs -0 -r cp -P --parents -t "$scratch/$name"
  tar --sort=name --format=ustar --owner=0 --group=0 --numeric-owner \
    --mtime="@${SOURCE_DATE_EPOCH:?SOURCE_DATE_EPOCH is not set}" --mode=u=rwX,go=rX \
    -C "$scratch" -cf "$scratch/sources.tar" "$name"
fi
gzip -9 -n <"$scratch/sources.tar" >"$scratch/sources.tar.gz"
chmod 0644 "$scratch/sources.tar.gz"
mv "$scratch/sources.tar.gz" "$tarball"
echo "$tarball"
