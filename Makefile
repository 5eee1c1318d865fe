# Wraps CMake and CTest. `make run` builds and runs the CLI over the example site; `make test`
# builds and runs every test, also under AddressSanitizer and UndefinedBehaviorSanitizer (and the
# parallel batch tests under ThreadSanitizer);
# `make install` and `make package` use a release build of the programs alone.

BUILD_DIR ?= build
ASAN_DIR  ?= build-asan
TSAN_DIR  ?= build-tsan
RELEASE_DIR ?= build-release
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
WERROR    ?= OFF
PREFIX    ?= /usr/local
CMAKE_ARGS = -DVELLUMIX_WERROR=$(WERROR) -DCMAKE_INSTALL_PREFIX=$(PREFIX)

.PHONY: all deps build release run test test-plain test-asan test-tsan bench fuzz install package screenshots clean

# The build tools' own make runs without "Entering directory" lines.
MAKEFLAGS += --no-print-directory

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Configures quietly (the output is shown only when it fails) and builds the CLI alone.
run: deps
	@log=$$(mktemp) && if cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) \
		>"$$log" 2>&1; then rm -f "$$log"; else cat "$$log"; rm -f "$$log"; exit 1; fi
	@cmake --build $(BUILD_DIR) --target vellumix -j $(JOBS)
	$(BUILD_DIR)/vellumix --mkdir 'examples/site/*.htm'

# The programs alone, optimised, for installing and packaging.
release: deps
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DVELLUMIX_TESTS=OFF -DVELLUMIX_BENCH=OFF \
		$(CMAKE_ARGS)
	cmake --build $(RELEASE_DIR) -j $(JOBS)

test: test-plain test-asan test-tsan

test-plain: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DVELLUMIX_SANITIZE=ON -DVELLUMIX_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS)

# The parallel batch tests under ThreadSanitizer: only the core library and that one test binary.
test-tsan: deps
	cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLUMIX_TSAN=ON -DVELLUMIX_GUI=OFF \
		-DVELLUMIX_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(TSAN_DIR) -j $(JOBS) --target vellumix_parallel_tests
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(TSAN_DIR)/vellumix_parallel_tests

# Stripped programs, manual pages, README and example site, bash completion, desktop entry and
# icons under PREFIX (below DESTDIR when it is given).
install: release
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE_DIR) --strip

# A Debian package (.deb) in RELEASE_DIR, its dependencies taken from the shared libraries.
package: release
	cd $(RELEASE_DIR) && cpack -G DEB
	@ls $(RELEASE_DIR)/*.deb

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(RELEASE_DIR) $(TSAN_DIR)

screenshots: build
	scripts/screenshots.sh $(BUILD_DIR)

bench: build
	$(BUILD_DIR)/vellumix_bench

fuzz:
	fuzz/build.sh
