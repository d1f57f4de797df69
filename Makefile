# Entry points: make demo, make test (see README.md).  Each installs what is
# missing first (packaging/setup.sh).
NATIVE := build/native
WIN32 := build/win32
WIN64 := build/win64
JOBS ?= $(shell nproc)
# Builds show what they do, not make's changes of directory.
MAKEFLAGS += --no-print-directory
VERSION := $(shell cat VERSION)
DIST_ZIP := dist/velmor-$(VERSION).zip

.PHONY: all setup native win32 win64 dlls dist dist-reproducible declarations demo test test64 test32 bench soak fuzz clean

all: dlls

setup:
	@packaging/setup.sh

# The CMake options of each build folder.
NATIVE_OPTIONS := -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
WIN32_OPTIONS := -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
WIN64_OPTIONS := -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake

# Builds TARGETS ($(3), all when empty) in the folder $(1), configured with
# the options $(2).  CMake writes the checkout's path into every file of a
# folder and refuses a cache written for another path: a folder configured
# for this checkout where it stood before (moved, renamed, copied) is built
# afresh, with one line saying so.  Configured once: later builds configure
# again by themselves when a CMakeLists.txt changes.  A build runs its own
# JOBS jobs, also from inside a make that runs targets side by side.
define build
	@if [ -f $(1)/CMakeCache.txt ]; then \
	    configured=$$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' $(1)/CMakeCache.txt); \
	    if [ "$$(realpath -e "$$configured" 2>/dev/null)" != "$$(realpath .)" ]; then \
	        echo "$(1) was configured for the checkout at $$configured; building it afresh for this one"; \
	        rm -rf $(1); \
	    fi; \
	fi
	@[ -f $(1)/CMakeCache.txt ] || cmake -S . -B $(1) -DCMAKE_BUILD_TYPE=Release $(2) >/dev/null
	@MAKEFLAGS=--no-print-directory cmake --build $(1) -j $(JOBS) $(if $(3),--target $(3))
endef

# Native programs: the virtual meter, the parsing tests and the fuzzer (clang).
native: setup
	$(call build,$(NATIVE),$(NATIVE_OPTIONS))

# The deliverables and the Windows test programs.
win32: setup native
	$(call build,$(WIN32),$(WIN32_OPTIONS))

# The same for x86-64: the 64-bit twins of the deliverables and the test
# programs, which run natively under 64-bit Wine.
win64: setup native
	$(call build,$(WIN64),$(WIN64_OPTIONS))

# Only the DLLs, for use on Windows: both deliverables in both widths.
dlls: setup
	$(call build,$(WIN32),$(WIN32_OPTIONS),velmor_1 velmor_2)
	$(call build,$(WIN64),$(WIN64_OPTIONS),velmor_1 velmor_2)
	@echo "built $(WIN32)/driver/velmor_1.dll and $(WIN32)/driver/velmor_2.dll (32-bit)"
	@echo "  and $(WIN64)/driver/velmor_1.dll and $(WIN64)/driver/velmor_2.dll (64-bit)"

# What a lab installs, in one zip: both widths of the DLLs, velread and velpanel, the
# host declarations, the guides (guide/) and the SHA-256 sums.
dist: setup
	$(call build,$(WIN32),$(WIN32_OPTIONS),velmor_1 velmor_2 velread velpanel)
	$(call build,$(WIN64),$(WIN64_OPTIONS),velmor_1 velmor_2 velread velpanel)
	@python3 packaging/dist.py . $(WIN32) $(WIN64) $(DIST_ZIP)

# The zip again from a clone of the last commit in another folder: both must
# be the same bytes.  A few minutes (two more builds); not part of make test.
dist-reproducible: dist
	@tests/dist/reproducible.sh $(DIST_ZIP)

# The Pascal unit, VBA module and Python module next to driver/velmor.h,
# written from its entry table; commit them (make test checks they are current).
declarations: native
	@$(NATIVE)/packaging/hostdecls/hostdecls driver

# Each Windows suite runs in a Wine session of its own (tools/wine_env.sh):
# here, or in the emulated machine on a host that cannot run 32-bit programs.
# Where both widths run here, the two suites run side by side (their prefixes,
# meters and wineservers are their own, and they spend most of their time
# waiting for the meters), each one's output shown whole when it ends; where
# the 32-bit suite needs the emulated machine, which takes every core, one
# after the other.  A host that runs 32-bit programs also runs a short smoke
# through that machine afterwards, so the route stays sound.
WINE_SESSION := tools/wine_env.sh session $(CURDIR)/$(WIN32)/wine-run $(CURDIR)/$(NATIVE)/tools/vmeter
WINE64_SESSION := VELMOR_WINEARCH=win64 tools/wine_env.sh session $(CURDIR)/$(WIN64)/wine-run \
    $(CURDIR)/$(NATIVE)/tools/vmeter
test: native win32 win64 dist
	@python3 tests/dist/check_zip.py $(DIST_ZIP)
	@cd $(NATIVE) && ctest --output-on-failure
	@if [ "$$(tools/wine_env.sh route)" = native ]; then \
	    $(MAKE) -j2 --output-sync=target test64 test32; \
	else \
	    $(MAKE) test64 && $(MAKE) test32; \
	fi
	@if [ "$$(tools/wine_env.sh route)" = native ]; then \
	    echo "Smoke test through the emulated machine (VELMOR_WINE_ROUTE=vm):"; \
	    VELMOR_WINE_ROUTE=vm $(WINE_SESSION) ctest --test-dir $(WIN32) --output-on-failure \
	        -R '^(meter_smoke|velread_reads)$$'; \
	fi

# One suite each, after its build.
test64: win64
	@echo "The 64-bit suite:"
	@$(WINE64_SESSION) ctest --test-dir $(WIN64) --output-on-failure

test32: win32
	@echo "The 32-bit suite:"
	@$(WINE_SESSION) ctest --test-dir $(WIN32) --output-on-failure

# The demo builds only what it runs: the virtual meter, the 32-bit DLLs and
# velread.  The test programs, the fuzzers and the Pascal host's cross
# compiler are make test's.
demo: setup
	$(call build,$(NATIVE),$(NATIVE_OPTIONS),vmeter)
	$(call build,$(WIN32),$(WIN32_OPTIONS),velmor_1 velmor_2 velread)
	@tools/shots/demo.sh $(CURDIR)/$(NATIVE) $(CURDIR)/$(WIN32)

# Reading latency against the line and a bare exchange, CPU per reading.
bench: native win32
	@tools/bench/bench.sh $(CURDIR)/$(NATIVE) $(CURDIR)/$(WIN32)

# Thousands of readings against a meter playing a random mix of faults.
soak: native win32
	@tests/soak.sh $(CURDIR)/$(NATIVE) $(CURDIR)/$(WIN32)

# Explores the reply parsing, then the port setting's, for FUZZ_SECONDS each
# (default 60) from their seed corpora.
FUZZ_SECONDS ?= 60
fuzz: native
	@mkdir -p $(NATIVE)/fuzz/found
	@$(NATIVE)/fuzz/reply_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    $(NATIVE)/fuzz/found tests/fuzz/corpus
	@mkdir -p $(NATIVE)/fuzz/found-setting
	@$(NATIVE)/fuzz/setting_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    $(NATIVE)/fuzz/found-setting tests/fuzz/setting-corpus

clean:
	rm -rf build dist
