# Quick start: `make demo` builds the plugin and runs it under Wine;
# `make test` builds and runs every test.
BUILD ?= build
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
WINE_ENV := WINEPREFIX=$(CURDIR)/$(BUILD)/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

.PHONY: all setup configure build prefix demo test bench screenshot clean

all: build

setup:
	@sh tools/setup-debian.sh

$(BUILD)/CMakeCache.txt: | setup
	cmake -S . -B $(BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release

configure: setup $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

prefix: build
	@$(WINE_ENV) sh tests/make-wine-prefix.sh $(CURDIR)/$(BUILD)/wineprefix $(CURDIR)/$(BUILD)/tests/wine-settings.reg

demo: prefix
	cd $(BUILD) && $(WINE_ENV) wine wfxhost.exe ravlet.wfx demo

test: build
	cd $(BUILD) && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j $(JOBS)

bench: prefix
	cd $(BUILD) && $(WINE_ENV) wine bench.exe

# Opens the inspector under Xvfb and photographs it into docs/inspector.png.
screenshot: prefix
	cd $(BUILD) && $(WINE_ENV) xvfb-run -a -s "-screen 0 1280x1024x24" wine inspector_screenshot.exe ravlet.wfx ../docs/inspector.png

clean:
	rm -rf $(BUILD)
