# The README's two commands, `make run` and `make test`, and a few helpers.
FUZZ_SECONDS ?= 30

.PHONY: setup build run test test-default test-page test-e2e test-sanitize test-windows \
	test-packages package package-windows fuzz bench format clean

setup:
	@scripts/setup

build: setup
	cmake --preset default
	cmake --build --preset default

run: build
	scripts/run

# Every suite below, builds and suites side by side (scripts/test-all); each step's minutes at
# the end, its log in build/test-logs.
test: setup
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/test-all

test-default:
	cmake --preset default
	cmake --build --preset default
	ctest --preset default

# The page in Node and in headless Chromium, against halvorin-cli of the default build.
test-page: test-default
	npm test

# The real window under Xvfb and WebDriver, against the default build.
test-e2e: test-default
	scripts/e2e build/default

test-sanitize:
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize

# The back end cross-compiled with mingw-w64 and tested under Wine.
test-windows:
	scripts/test-windows

# Both packages made from the two builds above and checked: lintian, the files, the programs;
# the Windows installer run under Wine.
test-packages: test-default test-windows
	scripts/test-packages build/default build/windows

# The Debian package of the default build: build/packages/halvorin-manager_<version>_amd64.deb.
package: build
	cpack --config build/default/CPackConfig.cmake -B build/packages

# The Windows installer and the portable .zip, into build/packages.
package-windows: setup
	scripts/package-windows build/packages

fuzz:
	scripts/fuzz $(FUZZ_SECONDS)

# The program's benchmarks, then the account service's (its Release build) on SQLite, and on
# PostgreSQL where a private cluster can be made (status 77: skipped, and said so).
bench: build
	scripts/bench
	scripts/bench-window
	node ui/bench/keystroke.mjs
	node ui/bench/online-states.mjs
	scripts/bench-online
	server/bench/run
	server/bench/run-postgresql || [ $$? -eq 77 ]

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
