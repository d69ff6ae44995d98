# Front door: make, make test, make example. Each build tree is a preset of CMakePresets.json
# (release, sanitize, fuzz, windows, arm64, static, static-arm64); BUILD, WINDOWS_BUILD and
# ARM64_BUILD put the release, Windows and arm64 trees elsewhere.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

# Every time stamp in an archive is the last commit's (in a source tarball, where there is no
# history, its files carry that time), so that the same commit gives the same packages.
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null || stat -c %Y CMakeLists.txt)
export SOURCE_DATE_EPOCH
# No search paths from the environment: the Windows PDB keeps the link's and the compiles' command
# lines, and a machine's own paths would make its exe differ from another machine's.
unexport LIBRARY_PATH CPATH C_INCLUDE_PATH CPLUS_INCLUDE_PATH

PREFIX ?= /usr/local

FUZZ_SECONDS ?= 20
FUZZ_TARGETS := record_reader free_form frame_merge
# Each target's longest input: records longer than the read-ahead need room; a layout's only
# state is the line in progress, so longer item lists add nothing but time.
fuzz_max_len_record_reader := 20000
fuzz_max_len_free_form := 512
fuzz_max_len_frame_merge := 20000

# What building, testing and the example need on Debian: the compiler, CMake and GoogleTest;
# POV-Ray with its include files and fonts, for the renders; man for the man page test; dpkg-dev
# and file for the packages; for the power-cut tests the file systems' tools (e2fsprogs,
# xfsprogs, btrfs-progs), strace, attr (getfattr) and procps (pgrep).
PACKAGES := g++ cmake make libgtest-dev povray povray-includes fonts-povray man-db dpkg-dev file \
	e2fsprogs xfsprogs btrfs-progs strace attr procps

.PHONY: all setup build test test-sanitize fuzz lint example install package clean windows \
	test-windows setup-windows package-windows dist check-reproducible arm64 setup-arm64 \
	package-arm64 test-arm64 setup-fuzz setup-lint setup-all static setup-static package-static \
	test-static release release-tests release-files package-srpm

all: build

# Installs what is missing (as root), or says what to install and stops.
setup:
	@sh .ci/install-packages $(PACKAGES)

# What every target needs, in one go (CI).
setup-all:
	@sh .ci/install-packages $(PACKAGES) $(FUZZ_PACKAGES) $(LINT_PACKAGES) $(WINDOWS_PACKAGES) \
	  $(ARM64_PACKAGES) $(STATIC_PACKAGES)

# A tree is configured once from its preset, and again when the presets change (CMake leaves an
# unchanged cache as it was, hence the touch); CMAKE_FLAGS adds to the release and arm64
# configurations.
$(BUILD)/CMakeCache.txt: CMakePresets.json | setup
	cmake --preset release -B $(BUILD) $(CMAKE_FLAGS)
	touch $@

build: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --output-on-failure --no-tests=error --test-dir $(BUILD) -j $(JOBS)

# Every test again, under AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer.
build-sanitize/CMakeCache.txt: CMakePresets.json | setup
	cmake --preset sanitize
	touch $@

test-sanitize: setup build-sanitize/CMakeCache.txt
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

# Each fuzzer for FUZZ_SECONDS, from its committed seeds; new finds stay in build-fuzz/corpus.
# All of them run at once, sharing the machine's cores, each one's output shown when it ends.
# Each tries inputs up to its longest from the start (-len_control=0): grown by libFuzzer's
# default, a 40-second run never got there. Absolute corpus paths: the merge fuzzer works in a
# scratch directory of its own.
FUZZ_PACKAGES := clang libclang-rt-14-dev

setup-fuzz:
	@sh .ci/install-packages $(FUZZ_PACKAGES)

build-fuzz/CMakeCache.txt: CMakePresets.json | setup setup-fuzz
	cmake --preset fuzz
	touch $@

fuzz: setup setup-fuzz build-fuzz/CMakeCache.txt
	cmake --build --preset fuzz -j $(JOBS)
	$(MAKE) --no-print-directory -j $(words $(FUZZ_TARGETS)) --output-sync=target $(FUZZ_TARGETS:%=fuzz-%)

fuzz-%:
	mkdir -p build-fuzz/corpus/$*
	build-fuzz/tests/fuzz/fuzz_$* -max_total_time=$(FUZZ_SECONDS) -max_len=$(fuzz_max_len_$*) \
	  -len_control=0 -print_final_stats=1 $(CURDIR)/build-fuzz/corpus/$* $(CURDIR)/tests/fuzz/corpus/$*

# clang-tidy (.clang-tidy) and cppcheck (their options in cmake/lint.sh) on every C++ source of
# the tool and its tests, each once, with the flags the release tree compiles it with, JOBS at a
# time: the release tree is the one build (its compile database and dependency files tell each
# source's flags and headers), and a source is checked again only when it, a header of the
# project it includes, its flags or the checks' settings change.
LINT_PACKAGES := clang-tidy cppcheck

setup-lint:
	@sh .ci/install-packages $(LINT_PACKAGES)

lint: setup-lint build
	sh cmake/lint.sh $(BUILD) $(JOBS)

example: build
	sh examples/run_example.sh $(BUILD)/framelabels

# DESTDIR is taken from the environment or the command line, as usual. STRIP= leaves the programs
# as built and installs no debug files of them, for a packager's own strip (dh_strip,
# find-debuginfo); STRIP=PROGRAM strips with that program.
install: build
	$(if $(filter undefined,$(origin STRIP)),,FRAMELABELS_STRIP='$(STRIP)') \
	  cmake --install $(BUILD) --prefix $(PREFIX)

# MAINTAINER="Name <address>" sets the packages' maintainer.
package: build
	$(if $(MAINTAINER),cmake --preset release -B $(BUILD) -DFRAMELABELS_MAINTAINER="$(MAINTAINER)")
	cd $(BUILD) && cpack -G DEB

# Windows: framelabels.exe, framelabels-from.exe and their PDBs, cross-built with clang and lld
# for mingw-w64.
WINDOWS_BUILD ?= build-windows
# dosfstools and fusefat for a FAT folder, which keeps no streams, mounted through FUSE.
WINDOWS_PACKAGES := clang lld g++-mingw-w64-x86-64-posix wine64 googletest zip dosfstools fusefat

setup-windows:
	@sh .ci/install-packages $(WINDOWS_PACKAGES)

$(WINDOWS_BUILD)/CMakeCache.txt: CMakePresets.json | setup-windows
	cmake --preset windows -B $(WINDOWS_BUILD)
	touch $@

windows: setup-windows $(WINDOWS_BUILD)/CMakeCache.txt
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target framelabels framelabels-from

# build-windows/framelabels-VERSION-win64.zip: the exes, their PDBs, the README with CR LF.
package-windows: windows
	cmake --build $(WINDOWS_BUILD) --target package_zip

# The unit tests for Windows under wine, and the exe end to end, driven from Linux, JOBS at a
# time, with one wine prefix and one wineserver of their own, made and started once and stopped
# after (cmake/test-windows.sh, which builds the Windows tree too). WINDOWS_LONG_TESTS, the
# end-to-end tests that take longest under wine, start first, as soon as the exes and the test
# helper are built; the rest of the tree is built beside them.
WINDOWS_LONG_TESTS := Runners/EndToEnd.Index10000EndsTheRun/*

test-windows: setup-windows $(WINDOWS_BUILD)/CMakeCache.txt build
	sh cmake/test-windows.sh $(BUILD) $(WINDOWS_BUILD) $(JOBS) '$(WINDOWS_LONG_TESTS)'

# Linux on 64-bit ARM: cross-built with Debian's aarch64 compiler, its tests run under qemu-user.
ARM64_BUILD ?= build-arm64
ARM64_PACKAGES := g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user googletest

setup-arm64:
	@sh .ci/install-packages $(ARM64_PACKAGES)

$(ARM64_BUILD)/CMakeCache.txt: CMakePresets.json | setup-arm64
	cmake --preset arm64 -B $(ARM64_BUILD) $(CMAKE_FLAGS)
	touch $@

arm64: setup setup-arm64 $(ARM64_BUILD)/CMakeCache.txt
	cmake --build $(ARM64_BUILD) -j $(JOBS)

# build-arm64/framelabels_VERSION_arm64.deb and its -dbg package.
package-arm64: arm64
	cd $(ARM64_BUILD) && cpack -G DEB

# The unit tests and the end-to-end tests of the arm64 build, the tool started through qemu.
test-arm64: arm64
	ctest --output-on-failure --no-tests=error --test-dir $(ARM64_BUILD) -j $(JOBS)

# Every other Linux: the programs linked statically for x86_64 and aarch64 (presets static and
# static-arm64), their tarballs (the programs, and their debug files apart) and RPMs; rpm builds
# the RPMs and the source RPM (rpm2cpio and cpio unpack them in the tests), rpmlint checks them,
# the aarch64 tree needs the arm64 packages.
STATIC_BUILD ?= build-static
STATIC_ARM64_BUILD ?= build-static-arm64
STATIC_PACKAGES := rpm rpm2cpio cpio rpmlint

setup-static:
	@sh .ci/install-packages $(STATIC_PACKAGES) $(ARM64_PACKAGES)

$(STATIC_BUILD)/CMakeCache.txt: CMakePresets.json | setup setup-static
	cmake --preset static -B $(STATIC_BUILD) $(CMAKE_FLAGS)
	touch $@

$(STATIC_ARM64_BUILD)/CMakeCache.txt: CMakePresets.json | setup setup-static
	cmake --preset static-arm64 -B $(STATIC_ARM64_BUILD) $(CMAKE_FLAGS)
	touch $@

static: setup setup-static $(STATIC_BUILD)/CMakeCache.txt $(STATIC_ARM64_BUILD)/CMakeCache.txt
	cmake --build $(STATIC_BUILD) -j $(JOBS)
	cmake --build $(STATIC_ARM64_BUILD) -j $(JOBS)

# framelabels-VERSION-linux-ARCH.tar.gz, its -debug.tar.gz and framelabels-VERSION-1.ARCH.rpm in
# each static tree, the RPM from cmake/framelabels.spec.
package-static: static
	for tree in $(STATIC_BUILD) $(STATIC_ARM64_BUILD); do \
	  cmake --build $$tree --target package_tarballs package_rpm || exit 1; \
	done

# build/framelabels-VERSION-1.src.rpm: the spec and the source tarball, which rpmbuild --rebuild
# builds into the x86_64 RPM anew.
package-srpm: dist setup-static
	cmake --build $(BUILD) --target package_srpm

# The static programs tested: the README's recovery, the tarballs, the empty root, the listing and
# the RPMs in the static trees; then the release and arm64 trees' end-to-end tests (built once,
# for those trees) run on the static programs, the aarch64 ones under qemu without the cross root.
test-static: static build arm64
	ctest --output-on-failure --no-tests=error --test-dir $(STATIC_BUILD) -j $(JOBS)
	ctest --output-on-failure --no-tests=error --test-dir $(STATIC_ARM64_BUILD) -j $(JOBS)
	FRAMELABELS_TOOL=$(abspath $(STATIC_BUILD))/framelabels \
	  ctest --output-on-failure --no-tests=error --test-dir $(BUILD) -L e2e -E readme_recovery -j $(JOBS)
	FRAMELABELS_TOOL=$(abspath $(STATIC_ARM64_BUILD))/framelabels FRAMELABELS_TOOL_EMULATOR=qemu-aarch64 \
	  ctest --output-on-failure --no-tests=error --test-dir $(ARM64_BUILD) -L e2e -E readme_recovery -j $(JOBS)

# Every artifact of a release in one folder, with the build-info file (the commit, the Debian
# release and the versions of every package the builds used) and the checksums that sha256sum -c
# checks; every file 0644 whatever the umask. It stops at once where the sources are not a
# commit's (cmake/source-tarball.sh check: outside a git checkout, or with uncommitted changes),
# unless FROM_WORK_TREE=1 takes them as they are. Then it runs the tests this machine runs quickly
# (make test, the static trees' release checks) before it packs; RELEASE_TESTS=no skips them
# (check-reproducible, whose builds have no tests), saying so.
RELEASE_DIR ?= $(BUILD)/release
RELEASE_TESTS ?= yes

release:
	@sh cmake/source-tarball.sh check
	@$(MAKE) --no-print-directory release-tests
	@$(MAKE) --no-print-directory release-files

release-tests:
ifeq ($(RELEASE_TESTS),no)
	@echo "RELEASE_TESTS=no: no test runs here; the commit must have passed every stage of bash .ci/run"
else
	$(MAKE) --no-print-directory test
	$(MAKE) --no-print-directory static
	ctest --output-on-failure --no-tests=error --test-dir $(STATIC_BUILD) -L release -E '^rpm_rebuild$$' -j $(JOBS)
	ctest --output-on-failure --no-tests=error --test-dir $(STATIC_ARM64_BUILD) -L release -E '^rpm_rebuild$$' -j $(JOBS)
	@echo "make release ran make test and the static release checks; CI must also have passed"\
	  "test-sanitize, fuzz, lint, test-windows, test-arm64, test-static and check-reproducible for this commit"
endif

release-files: package package-arm64 package-windows dist package-srpm package-static
	rm -rf $(RELEASE_DIR) && mkdir -p $(RELEASE_DIR) && chmod 0755 $(RELEASE_DIR)
	version=$$(cmake -DBUILD=$(BUILD) -P cmake/version.cmake) && \
	  install -m 0644 $(BUILD)/framelabels_$${version}_amd64.deb \
	    $(BUILD)/framelabels-dbg_$${version}_amd64.deb \
	    $(ARM64_BUILD)/framelabels_$${version}_arm64.deb \
	    $(ARM64_BUILD)/framelabels-dbg_$${version}_arm64.deb \
	    $(STATIC_BUILD)/framelabels-$${version}-linux-x86_64.tar.gz \
	    $(STATIC_BUILD)/framelabels-$${version}-linux-x86_64-debug.tar.gz \
	    $(STATIC_BUILD)/framelabels-$${version}-1.x86_64.rpm \
	    $(STATIC_ARM64_BUILD)/framelabels-$${version}-linux-aarch64.tar.gz \
	    $(STATIC_ARM64_BUILD)/framelabels-$${version}-linux-aarch64-debug.tar.gz \
	    $(STATIC_ARM64_BUILD)/framelabels-$${version}-1.aarch64.rpm \
	    $(WINDOWS_BUILD)/framelabels-$${version}-win64.zip $(BUILD)/framelabels-$${version}.tar.gz \
	    $(BUILD)/framelabels-$${version}-1.src.rpm \
	    $(RELEASE_DIR)/ && \
	  sh cmake/build-info.sh $$version >$(RELEASE_DIR)/buildinfo.tmp && \
	  chmod 0644 $(RELEASE_DIR)/buildinfo.tmp && \
	  mv $(RELEASE_DIR)/buildinfo.tmp $(RELEASE_DIR)/framelabels-$$version.buildinfo
	cd $(RELEASE_DIR) && LC_ALL=C sha256sum $$(LC_ALL=C ls) >SHA256SUMS && chmod 0644 SHA256SUMS && \
	  sha256sum -c SHA256SUMS

# The source tarball, named by the version the configured release tree has: the commit's files
# (or with FROM_WORK_TREE=1 the files as they are), with fixed modes and owners, each dated by the
# commit, gzip without a name or time, so that the same commit gives the same tarball. Outside a
# git checkout, or with uncommitted changes to tracked files, it stops and says why.
dist:
	@sh cmake/source-tarball.sh check
	@$(MAKE) --no-print-directory $(BUILD)/CMakeCache.txt
	version=$$(cmake -DBUILD=$(BUILD) -P cmake/version.cmake) && \
	  sh cmake/source-tarball.sh pack $(BUILD) $$version

# Builds every release artifact twice, from two clones of the last commit in different
# directories, at different times, with different JOBS and umasks and (as root) as two users, and
# compares them byte for byte.
check-reproducible: setup setup-windows setup-arm64 setup-static
	sh tests/shell/reproducible_test.sh

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD) $(ARM64_BUILD) $(STATIC_BUILD) $(STATIC_ARM64_BUILD)
