# The two entry points of the quick start:
#   make run    install what is missing, build, and start the workstation
#   make test   install what is missing, build, and run every test (also under sanitizers, the
#               concurrency tests under ThreadSanitizer, and every fuzz target for a short time)
#   make package  the Debian package of the Release build: $(BUILD)/tarn_VERSION_ARCH.deb
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
# Seconds each fuzz target runs in `make test`; run them longer by hand (see README).
FUZZ_SECONDS ?= 20
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

.PHONY: run test deps build build-asan build-tsan build-fuzz test-main test-asan test-tsan \
        test-fuzz package clean

deps:
	@bash scripts/install-deps

# The main tree is a Release build (-O3), the ASan tree Debug, the TSan and fuzz trees
# RelWithDebInfo: `make test` compiles each of these with warnings as errors. The sanitizer trees
# carry line tables only (-g1): enough for the reports' stack traces, and far quicker to build.
SAN_DEBUG := -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run-workstation $(BUILD)/bin

test-main: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

package: build
	@cd $(BUILD) && cpack -G DEB >/dev/null
	@ls $(BUILD)/tarn_*.deb

build-asan: deps
	@cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTARN_SANITIZE=address -DTARN_BUILD_BENCH=OFF $(SAN_DEBUG) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: build-asan
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# ThreadSanitizer maps memory at fixed places that a fully randomised address space can collide
# with; the tests run without address randomisation where setarch allows it.
NO_ASLR := $(shell setarch $$(uname -m) -R true >/dev/null 2>&1 && echo setarch $$(uname -m) -R)

build-tsan: deps
	@cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_SANITIZE=thread -DTARN_BUILD_UI=OFF -DTARN_BUILD_BENCH=OFF -DTARN_TEST_AREAS="capture;logs;pipeline" $(SAN_DEBUG) >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS)

test-tsan: build-tsan
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(NO_ASLR) ctest -L concurrency --output-on-failure -j $(JOBS)

build-fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DTARN_FUZZ=ON -DTARN_FUZZ_SECONDS=$(FUZZ_SECONDS) $(SAN_DEBUG) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

test-fuzz: build-fuzz
	cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS)

test: test-main test-asan test-tsan test-fuzz

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
