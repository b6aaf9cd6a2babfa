# Thin wrapper over CMake presets; see README.md.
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

test: deps build test-asan test-fuzz
	ctest --preset default

test-asan:
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	ctest --preset asan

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

# The Windows console build, cross-built with mingw-w64: build-windows/
# holds gearflip.exe, EDIT.COM and the zip. Its suites run under Wine, in a
# prefix of the build tree whose server is stopped afterwards.
.PHONY: windows test-windows
windows:
	@./tools/install-windows-deps
	cmake --preset windows >/dev/null
	cmake --build --preset windows

test-windows: windows
	ctest --preset windows; status=$$?; \
	WINEPREFIX="$(CURDIR)/build-windows/wine-prefix" wineserver -k 2>/dev/null; exit $$status

clean:
	rm -rf build build-asan build-fuzz build-windows
