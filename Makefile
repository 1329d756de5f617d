# Entry points of the README. Each installs what is missing, configures and builds with CMake.
JOBS ?= $(shell nproc)

.PHONY: run test deps clean
.PHONY: sanitize install package interop bare-systems reproducible

# A failed run ends with one line of make's own that says the build is fine and what the tool's
# exit status means, so that make's "Error 1" after it is not taken for a failed build.
run: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS) --target sampleapp
	@echo ./build/release/sampleapp
	@./build/release/sampleapp || { status=$$?; \
	  case $$status in \
	    1) what="exited with status 1: the run stopped at the failure reported just above" ;; \
	    12[9]|1[3-9][0-9]|2[0-9][0-9]) what="was ended by signal $$((status - 128))" ;; \
	    *) what="exited with status $$status (EXIT STATUS in man ./doc/sampleapp.1)" ;; \
	  esac; \
	  echo "make run: the build succeeded; sampleapp ran and $$what" >&2; exit $$status; }

test: deps
	bash scripts/install-deps tests
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSAMPLEAPP_TESTS=ON
	cmake --build build/test -j $(JOBS)
	ctest --test-dir build/test --output-on-failure -j $(JOBS)

# Only the cases that run the tool through squid to nginx, installing both first; here a missing
# program fails the run instead of skipping the cases (make test skips them).
interop: deps
	bash scripts/install-deps tests interop
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSAMPLEAPP_TESTS=ON
	cmake --build build/test -j $(JOBS) --target interop_tests
	SAMPLEAPP_INTEROP_REQUIRED=1 ctest --test-dir build/test --output-on-failure -j $(JOBS) \
	  -L interop

# The whole test suite, the tool that the end-to-end tests start included, under ASan and UBSan.
sanitize: deps
	bash scripts/install-deps tests
	cmake -S . -B build/sanitize -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DSAMPLEAPP_TESTS=ON -DSAMPLEAPP_SANITIZE=ON
	cmake --build build/sanitize -j $(JOBS)
	ctest --test-dir build/sanitize --output-on-failure -j $(JOBS)

# Every libFuzzer target for FUZZ_SECONDS each, two at a time (FUZZ_TARGETS picks some); fails on
# any crash, leak, timeout or sanitizer report. Findings stay in build/fuzz/artifacts. The clang is
# the one that scripts/llvm-version picks from the release.
.PHONY: fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
fuzz:
	bash scripts/install-deps fuzz
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-$$(bash scripts/llvm-version) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSAMPLEAPP_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS) --target fuzz_targets
	bash fuzz/run.sh build/fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# clang-tidy with the checks of .clang-tidy over every translation unit, fuzz targets and
# benchmarks included; any finding fails. The clang-tidy is the one that scripts/llvm-version picks.
.PHONY: lint
lint: deps
	bash scripts/install-deps tests lint fuzz bench
	bash scripts/lint $(JOBS)

# The release build of `make run`, with the manual page; DESTDIR=... stages it elsewhere.
PREFIX ?= /usr/local
install: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS) --target sampleapp
	cmake --install build/release --prefix "$(PREFIX)"

# The Debian source and binary packages in build/package, built by dpkg-buildpackage from
# debian/ with the test suite; lintian must find no error and no warning in them, blhc no missing
# hardening flag, and packaging/check-package then runs the package as a user would get it.
package: deps
	bash scripts/install-deps package
	JOBS=$(JOBS) bash packaging/build-package build/package
	bash packaging/check-build build/package
	$(MAKE) demo-service
	dpkg-deb --info build/package/sampleapp_*.deb
	dpkg-deb --contents build/package/sampleapp_*.deb
	bash packaging/check-package build/package/sampleapp_*.deb build/release

# One run of the release build against the stand-alone fake ISS service on loopback: the whole
# output without the network.
.PHONY: demo
# The output must be demo/expected, less the elapsed time.
demo: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSAMPLEAPP_DEMO=ON
	cmake --build build/release -j $(JOBS) --target sampleapp fake_iss_service
	bash demo/check build/release

# Only the fake ISS service of the demo, which packaging/check-package runs the package against.
.PHONY: demo-service
demo-service: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSAMPLEAPP_DEMO=ON
	cmake --build build/release -j $(JOBS) --target fake_iss_service

# The hot paths in Google Benchmark, then whole runs with the register on disk (build/bench) and
# on tmpfs (/dev/shm), and the memory and the writes of the fatal line that quotes an error page
# of each kind.
.PHONY: bench
bench: deps
	bash scripts/install-deps bench
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSAMPLEAPP_BENCH=ON
	cmake --build build/bench -j $(JOBS) --target sampleapp fake_iss_service benchmarks
	cd build/bench && ./benchmarks
	bash bench/whole-run --in build/bench
	bash bench/whole-run --in /dev/shm
	bash bench/whole-run --in build/bench --error-page 100M
	bash bench/whole-run --in build/bench --error-page 300M
	bash bench/whole-run --in build/bench --error-page mixed:50M
	bash bench/whole-run --in build/bench --error-page nul:100M

# Every allocation of a whole run made to fail in turn, and once more with every allocation from it
# on failing, each time against the fake ISS service in a fresh folder; then the same for a run that
# fails on a 100 MB error page (bench/alloc-sweep). Fails unless every run ends in success or in one
# stamped fatal line, with an intact register. ALLOC_SWEEP_STEP=K tries every K-th allocation only,
# ALLOC_SWEEP_PAGE_STEP=K the same in the run with the page, whose runs each take far longer.
.PHONY: alloc-sweep
ALLOC_SWEEP_STEP ?= 1
ALLOC_SWEEP_PAGE_STEP ?= $(ALLOC_SWEEP_STEP)
alloc-sweep: deps
	bash scripts/install-deps bench
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSAMPLEAPP_BENCH=ON
	cmake --build build/bench -j $(JOBS) --target sampleapp fake_iss_service failing_alloc
	bash bench/alloc-sweep --jobs $(JOBS) --step $(ALLOC_SWEEP_STEP)
	bash bench/alloc-sweep --jobs $(JOBS) --step $(ALLOC_SWEEP_PAGE_STEP) --error-page 100M

# The package built twice, from other paths, times, time zones, locales, umasks and users; both
# builds must give the same bytes (needs root).
reproducible: deps
	bash scripts/install-deps package reproducible
	JOBS=$(JOBS) bash scripts/check-reproducible build/reproducible

# On fresh minimal Debian 12 and 13 systems, from the README's first step: only the Build-Depends,
# the package build with its tests, lintian, blhc, autopkgtest and piuparts (needs root).
bare-systems:
	bash scripts/install-deps bare-systems piuparts
	bash scripts/check-bare-systems

# The package cross-built on fresh minimal Debian systems and checked with lintian, the whole test
# suite under qemu-user (i386 natively on an x86_64 kernel), and the package installed in a fresh
# system of its architecture: Debian 12 armhf, i386 and s390x and Debian 13 arm64, as CI runs them
# (needs root). PAIRS sets how many run at once.
.PHONY: cross cross-all
cross:
	bash scripts/install-deps cross
	JOBS=$(JOBS) bash scripts/check-cross

# The same for every architecture of Debian 12 and 13 whose packages the archive serves; a table
# of the results ends the output.
cross-all:
	bash scripts/install-deps cross
	JOBS=$(JOBS) bash scripts/check-cross --all

deps:
	bash scripts/install-deps

clean:
	rm -rf --one-file-system build
