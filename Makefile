# SPDX-License-Identifier: MIT
# Thin wrapper over CMake presets; see README.md.
# Test jobs follow the machine's cores (JOBS=N overrides).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build deps deps-program program run test test-asan test-fuzz bench fuzz install uninstall package dist deb screenshots clean

all: build

build:
	cmake --preset default >/dev/null
	cmake --build --preset default

# Everything the tests use; deps-program only what the program builds with;
# deps-package what the package's build and its own checks need.
deps:
	@./tools/install-deps all

deps-program:
	@./tools/install-deps program

.PHONY: deps-package
deps-package:
	@./tools/install-deps package

# The program and the demo maker alone, in build-program/.
build_program = cmake --preset program >/dev/null && cmake --build --preset program

program: deps-program
	$(build_program)

# The demo: a synthetic GAME.NEW, in the shipped state when it is made, and
# the help text. It keeps what was switched until `make demo-reset`.
run: program
	mkdir -p demo
	@if [ -f demo/GAME.NEW ]; then \
	  echo "make run: demo/GAME.NEW as the last run left it; make demo-reset starts it anew"; \
	else \
	  build-program/gearflip-mkdemo demo/GAME.NEW; \
	fi
	cp -f build-program/share/gearflip/KRV_TZQ.TXT demo/KRV_TZQ.TXT
	cd demo && ../build-program/gearflip

.PHONY: demo-reset
demo-reset: program
	mkdir -p demo
	rm -f demo/GAME.NEW
	build-program/gearflip-mkdemo demo/GAME.NEW
	@echo "make demo-reset: demo/GAME.NEW is new, every option as the game ships"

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

# Installs nothing but Gearflip: the packages it builds with are not fetched.
# PREFIX and DESTDIR reach the script through the environment (make puts the
# command line's variables there), so no path is split at its blanks.
install:
	$(build_program)
	./packaging/install.sh install build-program

# Removes what `make install` installed, file by file as CMake listed it,
# the folders the install made, and Gearflip's own, when they are left
# empty. INSTALLED_FROM names the build folder of a `cmake --install` of
# one's own.
export INSTALLED_FROM ?= build-program
uninstall:
	./packaging/install.sh uninstall "$$INSTALLED_FROM"

# The package of the tested build; make test checks it with lintian.
package: deps-package build
	cd build && cpack -G DEB

# The release tarball of the last commit and its SHA-256 file, in dist/.
dist:
	./packaging/dist.sh dist

# The tarball built as a distribution builds it: packaging/debian/ with
# dpkg-buildpackage, the tests run, lintian on the result; all in dist/.
deb: deps-package
	./packaging/build-deb.sh dist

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
	WINEPREFIX="$$(pwd)/build-windows/wine-prefix" wineserver -k 2>/dev/null; exit $$status

clean:
	rm -rf build build-program build-asan build-fuzz build-windows dist

# The page: build-web/site/ is a static folder any web server can serve
# (index.html, the wasm and its JavaScript, xterm.js, the help text, the
# licence). Emscripten's tools need Debian's node modules (acorn): the web
# preset sets NODE_PATH for them.
.PHONY: web run-web web-zip test-web
WEB_PORT ?= 8350
web:
	@test -d platform/web/node_modules/@xterm/xterm || \
	  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix platform/web --no-audit --no-fund
	cmake --preset web >/dev/null
	cmake --build --preset web

run-web: web
	@echo "Gearflip's page: http://127.0.0.1:$(WEB_PORT)/ (Ctrl+C stops the server)"
	python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory build-web/site

# The release artefact: the site in one zip, build-web/gearflip-web-VERSION.zip.
web-zip: web
	cmake --build --preset web --target web-zip

# The suites' first test builds the site (make web).
test-web: build
	ctest --preset default -L web --output-on-failure
