# Entry points: make demo, make test (see README.md).  Each installs what is
# missing first (tools/setup.sh).
NATIVE := build/native
WIN32 := build/win32
WIN64 := build/win64
JOBS ?= $(shell nproc)

.PHONY: all setup native win32 win64 dlls demo test bench soak fuzz clean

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
	@cmake -S . -B $(WIN32) -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	    -DVMETER=$(CURDIR)/$(NATIVE)/tools/vmeter >/dev/null
	@cmake --build $(WIN32) -j $(JOBS)

# The same for x86-64: the 64-bit twins of the deliverables and the test
# programs, which run natively under 64-bit Wine.
win64: setup native
	@cmake -S . -B $(WIN64) -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
	    -DVMETER=$(CURDIR)/$(NATIVE)/tools/vmeter >/dev/null
	@cmake --build $(WIN64) -j $(JOBS)

# Only the DLLs, for use on Windows: both deliverables in both widths.
dlls: setup
	@cmake -S . -B $(WIN32) -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
	@cmake --build $(WIN32) -j $(JOBS) --target velmor_1 velmor_2
	@cmake -S . -B $(WIN64) -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake >/dev/null
	@cmake --build $(WIN64) -j $(JOBS) --target velmor_1 velmor_2
	@echo "built $(WIN32)/driver/velmor_1.dll and $(WIN32)/driver/velmor_2.dll (32-bit)"
	@echo "  and $(WIN64)/driver/velmor_1.dll and $(WIN64)/driver/velmor_2.dll (64-bit)"

# The 64-bit suite runs natively on every x86-64 host, before the 32-bit one.
test: native win32 win64
	@cd $(NATIVE) && ctest --output-on-failure
	@cd $(WIN64) && ctest --output-on-failure
	@cd $(WIN32) && ctest --output-on-failure

demo: native win32
	@tools/demo.sh $(CURDIR)/$(NATIVE) $(CURDIR)/$(WIN32)

# Reading latency against the line and a bare exchange, CPU per reading.
bench: native win32
	@tools/bench.sh $(CURDIR)/$(NATIVE) $(CURDIR)/$(WIN32)

# Thousands of readings against a meter playing a random mix of faults.
soak: native win32
	@tests/soak.sh $(CURDIR)/$(NATIVE) $(CURDIR)/$(WIN32)

# Explores the reply parsing for FUZZ_SECONDS (default 60) from the seed corpus.
FUZZ_SECONDS ?= 60
fuzz: native
	@mkdir -p $(NATIVE)/fuzz/found
	@$(NATIVE)/fuzz/reply_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    $(NATIVE)/fuzz/found tests/fuzz/corpus

clean:
	rm -rf build
