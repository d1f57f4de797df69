# Entry points: make demo, make test (see README.md).  Each installs what is
# missing first (tools/setup.sh).
NATIVE := build/native
WIN32 := build/win32
WIN64 := build/win64
JOBS ?= $(shell nproc)
VERSION := $(shell cat VERSION)
DIST_ZIP := dist/velmor-$(VERSION).zip
CONFIGURE_WIN32 := cmake -S . -B $(WIN32) -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
CONFIGURE_WIN64 := cmake -S . -B $(WIN64) -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake >/dev/null

.PHONY: all setup native win32 win64 dlls dist dist-reproducible declarations demo test bench soak fuzz clean

all: dlls

setup:
	@tools/setup.sh

# Native programs: the virtual meter, the parsing tests and the fuzzer (clang).
native: setup
	@cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(NATIVE) -j $(JOBS)

# The deliverables and the Windows test programs.
win32: setup native
	@$(CONFIGURE_WIN32)
	@cmake --build $(WIN32) -j $(JOBS)

# The same for x86-64: the 64-bit twins of the deliverables and the test
# programs, which run natively under 64-bit Wine.
win64: setup native
	@$(CONFIGURE_WIN64)
	@cmake --build $(WIN64) -j $(JOBS)

# Only the DLLs, for use on Windows: both deliverables in both widths.
dlls: setup
	@$(CONFIGURE_WIN32)
	@cmake --build $(WIN32) -j $(JOBS) --target velmor_1 velmor_2
	@$(CONFIGURE_WIN64)
	@cmake --build $(WIN64) -j $(JOBS) --target velmor_1 velmor_2
	@echo "built $(WIN32)/driver/velmor_1.dll and $(WIN32)/driver/velmor_2.dll (32-bit)"
	@echo "  and $(WIN64)/driver/velmor_1.dll and $(WIN64)/driver/velmor_2.dll (64-bit)"

# What a lab installs, in one zip: both widths of the DLLs and of velread, the
# host declarations, the guides (guide/) and the SHA-256 sums.
dist: setup
	@$(CONFIGURE_WIN32)
	@cmake --build $(WIN32) -j $(JOBS) --target velmor_1 velmor_2 velread
	@$(CONFIGURE_WIN64)
	@cmake --build $(WIN64) -j $(JOBS) --target velmor_1 velmor_2 velread
	@python3 tools/dist.py . $(WIN32) $(WIN64) $(DIST_ZIP)

# The zip again from a clone of the last commit in another folder: both must
# be the same bytes.  A few minutes (two more builds); not part of make test.
dist-reproducible: dist
	@tests/dist/reproducible.sh $(DIST_ZIP)

# The Pascal unit, VBA module and Python module next to driver/velmor.h,
# written from its entry table; commit them (make test checks they are current).
declarations: native
	@$(NATIVE)/tools/hostdecls driver

# The Windows suites run in one Wine session (tests/wine_env.sh): here, or in
# the emulated machine on a host that cannot run 32-bit programs.  A host that
# can also runs a short smoke through that machine, so the route stays sound.
# The 64-bit suite runs first, always here: every x86-64 host runs it natively.
WINE_SESSION := tests/wine_env.sh session $(CURDIR)/$(WIN32)/wine-run $(CURDIR)/$(NATIVE)/tools/vmeter
WINE64_SESSION := VELMOR_WINEARCH=win64 tests/wine_env.sh session $(CURDIR)/$(WIN64)/wine-run \
    $(CURDIR)/$(NATIVE)/tools/vmeter
test: native win32 win64 dist
	@python3 tests/dist/check_zip.py $(DIST_ZIP)
	@cd $(NATIVE) && ctest --output-on-failure
	@$(WINE64_SESSION) ctest --test-dir $(WIN64) --output-on-failure
	@$(WINE_SESSION) ctest --test-dir $(WIN32) --output-on-failure
	@if [ "$$(tests/wine_env.sh route)" = native ]; then \
	    echo "Smoke test through the emulated machine (VELMOR_WINE_ROUTE=vm):"; \
	    VELMOR_WINE_ROUTE=vm $(WINE_SESSION) ctest --test-dir $(WIN32) --output-on-failure \
	        -R '^(meter_smoke|velread_reads)$$'; \
	fi

demo: native win32
	@tools/demo.sh $(CURDIR)/$(NATIVE) $(CURDIR)/$(WIN32)

# Reading latency against the line and a bare exchange, CPU per reading.
bench: native win32
	@tools/bench.sh $(CURDIR)/$(NATIVE) $(CURDIR)/$(WIN32)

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
