# `make run` and `make test` set up a fresh Debian 12 machine, build into
# build/ and then start the program or run every test.
BUILD_DIR ?= build
CMAKE_FLAGS ?=
ifdef CI
CMAKE_FLAGS += -DKW_WARNINGS_AS_ERRORS=ON
endif

.PHONY: all deps test-deps configure build run test test-sanitizers bench frames clean

all: build

deps:
	@tools/install-deps

test-deps:
	@tools/install-deps --test

configure:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps configure
	cmake --build $(BUILD_DIR)

run: build
	./$(BUILD_DIR)/kordo-wuxel

test: test-deps configure
	cmake --build $(BUILD_DIR)
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$$(nproc)

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZE_DIR ?= build-sanitizers
test-sanitizers: test-deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
		-DKW_SANITIZE=address,undefined $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_DIR)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j$$(nproc)

bench: test-deps build
	bench/run-all $(BUILD_DIR)

frames: test-deps build
	tools/render-frames $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
