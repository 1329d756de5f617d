# Entry points of the README. Each installs what is missing, configures and builds with CMake.
JOBS ?= $(shell nproc)

.PHONY: run test deps clean

run: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS) --target sampleapp
	./build/release/sampleapp

test: deps
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSAMPLEAPP_TESTS=ON
	cmake --build build/test -j $(JOBS)
	ctest --test-dir build/test --output-on-failure -j $(JOBS)

deps:
	bash scripts/install-deps

clean:
	rm -rf build
