# The two commands of the README: `make demo` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
# Seconds each fuzz target runs.
FUZZ_SECONDS ?= 60
PORTABLE_BUILD ?= build-portable
CMAKE_FLAGS ?=
# Where `make install` puts bin/, share/vard/include, share/doc/vard, share/man.
PREFIX     ?= /usr/local

.PHONY: all build test test-asan test-portable test-install install package check demo bench fuzz deps clean format

all: build

deps:
	@bash scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j 2

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package (build/vard_<version>_<arch>.deb) that installs the same
# under /usr: dpkg -i build/vard_*.deb
package: build
	cmake --build $(BUILD) --target package

# Installs into a scratch prefix and renders examples with the installed
# files alone.
test-install: build
	bash scripts/test-install $(BUILD)

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARD_SANITIZE=ON $(CMAKE_FLAGS)

test-asan: $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j 2

# The portable backend alone: no asmjit, every program runs on the interpreter.
$(PORTABLE_BUILD)/build.ninja: | deps
	cmake -S . -B $(PORTABLE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARD_NATIVE=OFF $(CMAKE_FLAGS)

test-portable: $(PORTABLE_BUILD)/build.ninja
	cmake --build $(PORTABLE_BUILD)
	cd $(PORTABLE_BUILD) && ctest --output-on-failure -j 2

# The layer order of the includes and the formatting of every C++ file.
check:
	bash scripts/check-layers
	bash scripts/check-format

$(BENCH_BUILD)/build.ninja: | deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARD_BUILD_BENCH=ON -DVARD_BUILD_TESTS=OFF

bench: $(BENCH_BUILD)/build.ninja
	cmake --build $(BENCH_BUILD)
	@for b in $(BENCH_BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

$(FUZZ_BUILD)/build.ninja: | deps
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARD_BUILD_FUZZ=ON -DVARD_BUILD_TESTS=OFF $(CMAKE_FLAGS)

# Every fuzz target for FUZZ_SECONDS seconds (make fuzz FUZZ_SECONDS=20).
fuzz: $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD)
	bash scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

demo: build
	@cp examples/demo.tvn $(BUILD)/demo.tvn
	@cd $(BUILD) && ./vard/driver/vard -e8 demo.tvn < /dev/null
	@echo "The demo is in $(abspath $(BUILD))/demo.wav"
	@rm -rf $(BUILD)/module && mkdir -p $(BUILD)/module
	@cp examples/tune.mod examples/tune.MDF $(BUILD)/module/
	@cd $(BUILD)/module && ../korvel/korvel --play -d tune > korvel.log && \
		../vard/driver/vard -e play_tune.tvn < /dev/null > vard.log
	@echo "The module example is in $(abspath $(BUILD))/module/tune.wav"

format:
	find common vard tables korvel tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(PORTABLE_BUILD)
