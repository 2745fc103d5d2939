# make run   builds and starts the program
# make test  builds and runs every test: the normal build, then the address+undefined and the
#            thread sanitizer builds (the latter runs the concurrency tests)
# make bench builds and runs the benchmarks under a display (a private Xvfb when there is
#            none): Google Benchmark (BENCH_ARGS passes options, e.g.
#            BENCH_ARGS=--benchmark_filter=Process), then the settings file's time per key at
#            100, 10 000 and 50 000 keys, then the idle-CPU comparison (idle and
#            OSC connected; then zeroconf on, inside a private zeroconf network, which needs
#            root), then the OSC round trip and LED rate beside a liblo echo server,
#            then datagram to pixel beside a bare Xlib window and a JUCE window, idle and under
#            background LED load (BEFORE=path/to/KOV measures an earlier build beside this
#            one; CORES=0,1 runs the programs, the X server and the load on those cores only),
#            then datagram to a web page's DOM beside a minimal relay of the same server library
# make package builds the Debian package build/kov_<version>_<architecture>.deb
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
BENCH_ARGS ?=
BEFORE ?=
CORES ?=

.PHONY: all deps build run test test-plain test-asan test-tsan bench package format clean

all: build

deps:
	@scripts/install-deps.sh

build/CMakeCache.txt: | deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps build/CMakeCache.txt
	cmake --build build -j$(JOBS)

run: build
	build/KOV_artefacts/RelWithDebInfo/KOV

test: test-plain test-asan test-tsan

test-plain: build
	cd build && ../scripts/with-display.sh ctest --output-on-failure -j$(JOBS)

build-%/CMakeCache.txt: | deps
	cmake -S . -B build-$* -DCMAKE_BUILD_TYPE=Debug -DKOV_SANITIZE=$(if $(filter asan,$*),address,thread) $(CMAKE_FLAGS)

test-asan: deps build-asan/CMakeCache.txt
	cmake --build build-asan -j$(JOBS) --target kov_tests
	cd build-asan && ../scripts/with-display.sh ctest --output-on-failure -j$(JOBS)

test-tsan: deps build-tsan/CMakeCache.txt
	cmake --build build-tsan -j$(JOBS) --target kov_tests
	cd build-tsan && ../scripts/with-display.sh ctest --output-on-failure -j$(JOBS)

bench: deps build/CMakeCache.txt
	cmake --build build -j$(JOBS) --target kov_bench kov_empty_window kov_osc_echo \
		kov_pixel_probe kov_square_window kov_xlib_square_window kov_led_load \
		kov_zeroconf_idle kov_web_relay kov_web_test_server KOV
	scripts/with-display.sh build/bench/kov_bench --benchmark_filter=-^settings $(BENCH_ARGS)
	scripts/with-display.sh /usr/bin/python3 bench/settings_bench.py --bench build/bench/kov_bench
	scripts/with-display.sh /usr/bin/python3 bench/idle_cpu.py \
		--app build/KOV_artefacts/RelWithDebInfo/KOV --floor build/bench/kov_empty_window
	scripts/with-display.sh /usr/bin/python3 bench/zeroconf_idle.py \
		--app build/bench/kov_zeroconf_idle --floor build/bench/kov_empty_window
	scripts/with-display.sh /usr/bin/python3 bench/osc_bench.py \
		--app build/KOV_artefacts/RelWithDebInfo/KOV --floor build/bench/kov_osc_echo \
		--load build/bench/kov_led_load $(if $(CORES),--cores $(CORES))
	scripts/with-display.sh /usr/bin/python3 bench/led_latency.py \
		--app build/KOV_artefacts/RelWithDebInfo/KOV --floor build/bench/kov_square_window \
		--xlib build/bench/kov_xlib_square_window --load build/bench/kov_led_load \
		--probe build/bench/kov_pixel_probe --echo build/bench/kov_osc_echo \
		$(if $(CORES),--cores $(CORES)) $(if $(BEFORE),--before $(BEFORE))
	/usr/bin/python3 bench/web_latency.py --surface build/tests/kov_web_test_server \
		--floor build/bench/kov_web_relay

package: build
	cmake --build build --target package

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan build-tsan
