# Quick start: `make demo` builds both modules and runs them under Wine;
# `make test` builds and runs both test suites; `make package` writes build/ravlet.zip.
BUILD ?= build
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
WINE_ENV := WINEPREFIX=$(CURDIR)/$(BUILD)/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

.PHONY: all setup configure build prefix demo test stress bench package screenshot clean

all: build

# Installs what is missing: one line per step, the package manager's output in $(BUILD)/setup.log.
setup:
	@sh tools/setup-debian.sh $(BUILD)/setup.log

# Two trees from the same sources: $(BUILD) builds the 32-bit module ravlet.wfx,
# $(BUILD)/x64 the 64-bit ravlet.wfx64, which it also copies into $(BUILD).
$(BUILD)/CMakeCache.txt: | setup
	@mkdir -p $(BUILD)
	cmake -S . -B $(BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DRAVLET_WINEPREFIX=$(CURDIR)/$(BUILD)/wineprefix >$(BUILD)/configure.log 2>&1 || { tail -20 $(BUILD)/configure.log; exit 1; }

$(BUILD)/x64/CMakeCache.txt: | setup
	@mkdir -p $(BUILD)/x64
	cmake -S . -B $(BUILD)/x64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DRAVLET_WINEPREFIX=$(CURDIR)/$(BUILD)/wineprefix -DRAVLET_PUBLISH_DIR=$(CURDIR)/$(BUILD) \
	  >$(BUILD)/configure64.log 2>&1 || { tail -20 $(BUILD)/configure64.log; exit 1; }

configure: setup $(BUILD)/CMakeCache.txt $(BUILD)/x64/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)
	cmake --build $(BUILD)/x64 -j $(JOBS)

prefix: build
	@$(WINE_ENV) sh tests/make-wine-prefix.sh $(CURDIR)/$(BUILD)/wineprefix $(CURDIR)/$(BUILD)/tests/wine-settings.reg

# The twin through the 64-bit host (the listing and the host's own report), then
# the 32-bit module's listing.
demo: prefix
	cd $(BUILD) && $(WINE_ENV) wine wfxhost64.exe ravlet.wfx64 demo
	cd $(BUILD) && $(WINE_ENV) wine wfxhost.exe ravlet.wfx ls
	cd $(BUILD) && $(WINE_ENV) wine wfxhost64.exe ravlet.wfx64 cols CPU

# Both suites, one after the other, in the one 64-bit Wine prefix.
test: build
	cd $(BUILD) && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j $(JOBS)
	cd $(BUILD)/x64 && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j $(JOBS)

# Both suites COUNT times in a row on two processors kept busy by loops
# (SHUFFLE=1: in a random order each run, its seed printed); one line per run.
COUNT ?= 5
SHUFFLE ?= 0
stress: build
	@bash tools/stress.sh -n $(COUNT) $(if $(filter 1,$(SHUFFLE)),-s) $(if $(CPUS),-c $(CPUS)) $(BUILD)

bench: prefix
	@echo "== 32-bit build: ravlet.wfx ($(BUILD)/bench.exe) =="
	@cd $(BUILD) && $(WINE_ENV) wine bench.exe
	@echo
	@echo "== 64-bit build: ravlet.wfx64 ($(BUILD)/x64/bench.exe) =="
	@cd $(BUILD)/x64 && $(WINE_ENV) wine bench.exe

# The install zip: both modules, readme.txt and pluginst.inf; then what it holds, with the sizes.
package: build
	cmake --build $(BUILD) --target ravlet_zip
	@python3 tools/make_package.py --sizes $(BUILD)/ravlet.zip

# Opens the inspector under Xvfb and photographs it into docs/inspector.png.
screenshot: prefix
	cd $(BUILD) && $(WINE_ENV) xvfb-run -a -s "-screen 0 1280x1024x24" wine inspector_screenshot.exe ravlet.wfx ../docs/inspector.png

clean:
	rm -rf $(BUILD)
