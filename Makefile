# Veltrane: build, test and try it out on Debian 12.
#   make demo    renders the demo phrase near and far into out/
#   make test    builds everything and runs every test

BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= 2
OUT_DIR ?= out

ARTEFACTS := $(BUILD_DIR)/Veltrane_artefacts/$(BUILD_TYPE)
RENDER := $(BUILD_DIR)/tools/veltrane-render

# Every system package the build, tests, tools and GUI tests need.
PACKAGES := \
	cmake g++ make pkg-config \
	juce-modules-source \
	libflac-dev libvorbis-dev libogg-dev \
	libasound2-dev libfreetype-dev libfontconfig1-dev \
	libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev \
	libgtest-dev libgmock-dev libbenchmark-dev \
	clang libclang-rt-14-dev \
	xvfb xauth zenity liblo-tools lilv-utils

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps configure build test demo bench screenshot install clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
		dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update -qq && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi
	@command -v npm >/dev/null || { $(SUDO) apt-get update -qq && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends nodejs npm; }
	@scripts/fetch-fonts.sh

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: deps $(BUILD_DIR)/CMakeCache.txt

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS)

demo: build
	@mkdir -p $(OUT_DIR)
	$(RENDER) -o $(OUT_DIR)/demo-near.wav
	$(RENDER) -o $(OUT_DIR)/demo-far.wav --set depth=80
	@echo
	@echo "Renders:"
	@echo "  near: $(abspath $(OUT_DIR)/demo-near.wav)"
	@echo "  far:  $(abspath $(OUT_DIR)/demo-far.wav)"
	@echo "Plug-ins:"
	@echo "  VST3:       $(abspath $(ARTEFACTS)/VST3/Veltrane.vst3)"
	@echo "  LV2:        $(abspath $(ARTEFACTS)/LV2/Veltrane.lv2)"
	@echo "  Standalone: $(abspath $(ARTEFACTS)/Standalone/Veltrane)"

bench: build
	$(BUILD_DIR)/bench/veltrane-bench

screenshot: build
	xvfb-run -a $(BUILD_DIR)/tools/veltrane-screenshot docs

install: build
	mkdir -p $(HOME)/.vst3 $(HOME)/.lv2
	rm -rf $(HOME)/.vst3/Veltrane.vst3 $(HOME)/.lv2/Veltrane.lv2
	cp -r $(ARTEFACTS)/VST3/Veltrane.vst3 $(HOME)/.vst3/
	cp -r $(ARTEFACTS)/LV2/Veltrane.lv2 $(HOME)/.lv2/
	@echo "Installed into $(HOME)/.vst3 and $(HOME)/.lv2"

clean:
	rm -rf $(BUILD_DIR) $(OUT_DIR)
