# Front door: make, make test, make example.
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
# Each target with its longest input: records longer than the read-ahead need room; a layout's
# only state is the line in progress, so longer item lists add nothing but time.
FUZZ_TARGETS := record_reader:20000 free_form:512 frame_merge:20000

# What building, testing and the example need on Debian: the compiler, CMake and GoogleTest;
# POV-Ray with its include files and fonts, for the renders; man for the man page test; dpkg-dev
# and file for the packages; e2fsprogs, btrfs-progs and strace for the power-cut tests.
PACKAGES := g++ cmake make libgtest-dev povray povray-includes fonts-povray man-db dpkg-dev file \
	e2fsprogs btrfs-progs strace

.PHONY: all setup build test test-sanitize fuzz lint example install package clean windows \
	test-windows setup-windows package-windows dist check-reproducible arm64 setup-arm64 \
	package-arm64 test-arm64

all: build

# Installs what is missing (as root), or says what to install and stops.
setup:
	@sh .ci/install-packages $(PACKAGES)

$(BUILD)/CMakeCache.txt: | setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Every test again, under AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer.
test-sanitize: setup
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFRAMELABELS_SANITIZE=ON
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# Each fuzzer for FUZZ_SECONDS, from its committed seeds; new finds stay in build-fuzz/corpus.
# Absolute corpus paths: the merge fuzzer works in a scratch directory of its own.
fuzz:
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DFRAMELABELS_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build build-fuzz -j $(JOBS)
	for entry in $(FUZZ_TARGETS); do \
	  target=$${entry%%:*} && \
	  mkdir -p build-fuzz/corpus/$$target && \
	  build-fuzz/tests/fuzz/fuzz_$$target -max_total_time=$(FUZZ_SECONDS) -max_len=$${entry#*:} \
	    -print_final_stats=1 $(CURDIR)/build-fuzz/corpus/$$target \
	    $(CURDIR)/tests/fuzz/corpus/$$target || exit 1; \
	done

# clang-tidy (.clang-tidy) over every source of the Linux build, and cppcheck (.cppcheck).
lint: $(BUILD)/CMakeCache.txt
	ls frame_labels/*.cpp process_end/*.cpp process_end/linux/*.cpp console_lines/*.cpp record_files/*.cpp failures/*.cpp platform/*.cpp platform/linux/*.cpp tests/*.cpp | grep -v '_windows' | \
	  xargs -P $(JOBS) -n 4 clang-tidy -p $(BUILD) --quiet
	cppcheck $$(cat .cppcheck) -I . frame_labels process_end console_lines record_files failures platform tests

example: build
	sh examples/run_example.sh $(BUILD)/framelabels

# DESTDIR is taken from the environment or the command line, as usual.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# MAINTAINER="Name <address>" sets the packages' maintainer.
package: build
	$(if $(MAINTAINER),cmake -S . -B $(BUILD) -DFRAMELABELS_MAINTAINER="$(MAINTAINER)")
	cd $(BUILD) && cpack -G DEB

# Windows: framelabels.exe and its PDB, cross-built with clang and lld for mingw-w64.
WINDOWS_BUILD ?= build-windows
WINDOWS_PACKAGES := clang lld g++-mingw-w64-x86-64-posix wine64 googletest zip

setup-windows:
	@sh .ci/install-packages $(WINDOWS_PACKAGES)

$(WINDOWS_BUILD)/CMakeCache.txt: | setup-windows
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/windows-toolchain.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo

windows: setup-windows $(WINDOWS_BUILD)/CMakeCache.txt
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target framelabels

# build-windows/framelabels-VERSION-win64.zip: the exe, its PDB, the README with CR LF.
package-windows: windows
	cmake --build $(WINDOWS_BUILD) --target package_zip

# The unit tests for Windows under wine, then the exe end to end, driven from Linux; with a
# wineserver of their own that is stopped after.
test-windows: setup-windows $(WINDOWS_BUILD)/CMakeCache.txt build
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target all package_zip
	wine_tmp=$$(mktemp -d "$${TMPDIR:-/tmp}/framelabels-wine-XXXXXX") && \
	  status=0 && \
	  (cd $(WINDOWS_BUILD) && TMPDIR=$$wine_tmp ctest --output-on-failure -j $(JOBS)) && \
	  TMPDIR=$$wine_tmp FRAMELABELS_WINDOWS_BUILD=$(WINDOWS_BUILD) \
	    $(BUILD)/tests/windows_end_to_end_tests || status=$$?; \
	  TMPDIR=$$wine_tmp /usr/lib/wine/wineserver -k 2>/dev/null; rm -rf "$$wine_tmp"; exit $$status

# Linux on 64-bit ARM: cross-built with Debian's aarch64 compiler, its tests run under qemu-user.
ARM64_BUILD ?= build-arm64
ARM64_PACKAGES := g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user googletest

setup-arm64:
	@sh .ci/install-packages $(ARM64_PACKAGES)

$(ARM64_BUILD)/CMakeCache.txt: | setup-arm64
	cmake -S . -B $(ARM64_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/arm64-toolchain.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

arm64: setup setup-arm64 $(ARM64_BUILD)/CMakeCache.txt
	cmake --build $(ARM64_BUILD) -j $(JOBS)

# build-arm64/framelabels_VERSION_arm64.deb and its -dbg package.
package-arm64: arm64
	cd $(ARM64_BUILD) && cpack -G DEB

# The unit tests and the end-to-end tests of the arm64 build, the tool started through qemu.
test-arm64: arm64
	cd $(ARM64_BUILD) && ctest --output-on-failure -j $(JOBS)

VERSION := $(shell sed -n 's/^project.framelabels VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# The source tarball of the commit checked out: git archive gives every file the commit's time,
# and gzip -n leaves out its own name and time, so the same commit gives the same tarball.
dist:
	mkdir -p $(BUILD)
	git archive --format=tar --prefix=framelabels-$(VERSION)/ HEAD | gzip -9 -n \
	  > $(BUILD)/framelabels-$(VERSION).tar.gz
	@echo "$(BUILD)/framelabels-$(VERSION).tar.gz"

# Builds every release artifact twice, from two clones of the last commit in different
# directories, at different times and with different JOBS, and compares them byte for byte.
check-reproducible: setup setup-windows setup-arm64
	FRAMELABELS_ARM64=1 sh tests/reproducible_test.sh

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD) $(ARM64_BUILD)
