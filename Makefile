# Thin wrapper over CMake presets; see README.md.
# Test jobs follow the machine's cores (JOBS=N overrides).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build deps run test test-asan test-fuzz bench fuzz install package screenshots clean

all: build

build:
	cmake --preset default >/dev/null
	cmake --build --preset default

deps:
	@./tools/install-deps

# The demo: a synthetic GAME.NEW in the shipped state and the help text.
run: deps build
	mkdir -p demo
	[ -f demo/GAME.NEW ] || build/gearflip-mkdemo demo/GAME.NEW
	cp -f share/KRV_TZQ.TXT demo/KRV_TZQ.TXT
	cd demo && ../build/gearflip

# The default build's suite first, so that a broken test shows within seconds.
test: deps build
	ctest --preset default -j $(JOBS)
	$(MAKE) --no-print-directory test-asan test-fuzz

test-asan:
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	ctest --preset asan -j $(JOBS)

bench: deps build
	./tools/bench/run

# A bounded run of each fuzz target; `make fuzz` runs them for longer.
test-fuzz:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	./tools/fuzz/run short

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	./tools/fuzz/run long

install: build
	cmake --install build $(if $(PREFIX),--prefix $(PREFIX))

package: deps build
	cd build && cpack -G DEB

screenshots: deps build
	./tools/screenshots

clean:
	rm -rf build build-asan build-fuzz
