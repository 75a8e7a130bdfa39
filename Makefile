# make test   installs what is missing, builds everything and runs every test
# make run    builds and starts the program (its connection list); make run ROM=path plays a cartridge
# make bench  builds and runs the benchmarks
# make sanitize  builds the core's tests with ASan and UBSan and runs them
# make testdata  finds the public test data, fetching it into the cache when it is not beside the checkout
# make fuzz   builds the fuzz targets (clang, libFuzzer) and runs each for FUZZ_SECONDS (default 60)
# make fuzz-regression  replays every target's seeds and saved crash inputs (CI)

BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ROM ?=
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=

.PHONY: all deps configure build testdata test run bench sanitize fuzz-build fuzz fuzz-regression clean

all: build

deps:
	@./scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The tests read the folder scripts/testdata-folder names; testdata stops before any build when it has no data.
TESTDATA_ENV = KUMREL_TESTDATA="$$(./scripts/testdata-folder)"
testdata: deps
	@./scripts/testdata-folder --fetch >/dev/null

test: testdata
	@$(TESTDATA_ENV) $(MAKE) --no-print-directory build
	$(TESTDATA_ENV) ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

run: build
	$(BUILD)/app/tallowbox $(if $(ROM),"$(ROM)")

bench: build
	@set -e; for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

sanitize: testdata
	$(TESTDATA_ENV) cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKUMREL_SANITIZE=ON $(CMAKE_FLAGS)
	$(TESTDATA_ENV) cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(TESTDATA_ENV) ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) -j $(JOBS) -L core --output-on-failure

# The fuzz targets: a configuration of their own, built with clang, so that the normal build is unchanged.
fuzz-build: deps
	cmake -S tests/fuzz -B $(FUZZ_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	FUZZ_SECONDS=$(FUZZ_SECONDS) tests/fuzz/run $(FUZZ_BUILD) $(FUZZ_TARGETS)

fuzz-regression: fuzz-build
	ctest --test-dir $(FUZZ_BUILD) -j $(JOBS) -L fuzz --output-on-failure

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
