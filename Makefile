# Brindlet: `make run` installs, builds and starts the piano; `make test` installs, builds and runs every test.
BUILD ?= build
FUZZ_BUILD ?= build-fuzz
DEB_BUILD ?= build-deb
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
FUZZ_WORKERS ?= 4
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
# The order of the shuffled unit pass of `make test`: a new one each run, told
# before it runs; SHUFFLE_SEED=n replays one.
ifndef SHUFFLE_SEED
SHUFFLE_SEED := $(shell shuf -i 1-99999 -n 1)
endif
# The tests whose threads meet: the audio engine, the keyboard hook, the meter.
TSAN_TESTS ?= midi|synth|latency|sound|reconnect|hook|audiovol|meter|wave|take
SAN_ENV = ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-suppressions.txt \
	TSAN_OPTIONS=suppressions=$(CURDIR)/scripts/tsan-suppressions.txt:ignore_noninstrumented_modules=1:die_after_fork=0:halt_on_error=1:second_deadlock_stack=1

.PHONY: all deps configure build run test bench bench-keysound fuzz screenshot deb clean asan tsan format-check

# The first target: a bare `make` builds.
all: build

format-check:
	bash scripts/check-format.sh

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/brindlet

# The suite, the unit tests again each in a shuffled order (a test that needs
# another to run first fails there), then the formatting check, then the whole
# suite again under AddressSanitizer and UndefinedBehaviorSanitizer in a build
# folder of its own. A test that could not run here says why on a line of its
# own (ctest shows only "Skipped"): those lines are repeated after the run.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS); status=$$?; \
	  grep -h '^SKIPPED ' $(BUILD)/Testing/Temporary/LastTest.log || true; exit $$status
	@echo "unit tests in a shuffled order, seed $(SHUFFLE_SEED) (make test SHUFFLE_SEED=$(SHUFFLE_SEED) replays it)"
	GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=$(SHUFFLE_SEED) ctest --test-dir $(BUILD) -L unit --output-on-failure -j $(JOBS)
	bash scripts/check-format.sh
	$(MAKE) asan

# The benchmark programs under bench/; the half-hour key-to-sound bench against
# the real program is `make bench-keysound`.
bench: build
	bash scripts/with-test-servers.sh bash scripts/run-benchmarks.sh $(BUILD)

bench-keysound: build
	bash scripts/keysound-bench.sh $(BUILD)

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLET_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_WORKERS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, but for
# the tests in a virtual machine (label vm): those run once, in the plain pass.
asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLET_SANITIZE=address,undefined
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(SAN_ENV) ctest --test-dir $(ASAN_BUILD) -LE vm --output-on-failure -j $(JOBS)

# The audio, hook and meter tests under ThreadSanitizer.
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLET_SANITIZE=thread
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	$(SAN_ENV) ctest --test-dir $(TSAN_BUILD) -R '$(TSAN_TESTS)' -LE vm --output-on-failure -j $(JOBS)

screenshot: build
	bash scripts/with-test-servers.sh bash scripts/screenshot.sh $(BUILD)

# A Debian package of the program alone (no tests), in $(DEB_BUILD)/brindlet_*.deb.
# Debian's hardening flags, as its own packages are built.
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
deb: deps
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CXXFLAGS) $$($(DEB_FLAGS) CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)"
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB
	dpkg-deb -I $(DEB_BUILD)/brindlet_*.deb

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(DEB_BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
