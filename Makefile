# Veltrane: build, test and try it out on Debian 12.
#   make demo    builds the renderer, Veltrane Stage and the plug-ins, renders
#                the demo phrase near and far into out/ with a spectrogram of each
#   make test    builds everything and runs every test

# The repository, wherever make runs from (make -f path/to/Makefile).
SOURCE_DIR := $(patsubst %/,%,$(dir $(abspath $(firstword $(MAKEFILE_LIST)))))

BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= 2
OUT_DIR ?= out
WERROR ?= OFF

ASAN_DIR ?= build-asan
TSAN_DIR ?= build-tsan

# Paths may hold spaces and quotes (a HOME like "/home/my home's"): every
# path reaches the shell as one single-quoted word, and a path that make
# itself reads as a target has its spaces escaped.
quote = '$(subst ','\'',$(1))'
empty :=
space := $(empty) $(empty)
target = $(subst $(space),\ ,$(1))

ARTEFACTS := $(BUILD_DIR)/Veltrane_artefacts/$(BUILD_TYPE)
RENDER := $(BUILD_DIR)/tools/veltrane-render
# Written at build time by veltrane-presets (tools/CMakeLists.txt).
LV2_PRESETS := $(BUILD_DIR)/presets/LV2/Veltrane-presets.lv2
VST3_PRESETS := $(BUILD_DIR)/presets/VST3/Quillmar Audio/Veltrane
VST3_PRESETS_INSTALL := $(HOME)/.vst3/presets/Quillmar Audio/Veltrane

PLUGIN_TARGETS := Veltrane_VST3 Veltrane_LV2 Veltrane_Standalone
DEMO_TARGETS := veltrane-render veltrane-stage $(PLUGIN_TARGETS)
INSTALL_TARGETS := $(PLUGIN_TARGETS) veltrane-host-presets veltrane-stage
STAGE := $(BUILD_DIR)/tools/veltrane-stage
# Where a desktop finds programs, their menu entries and icons.
BIN_INSTALL := $(HOME)/.local/bin
APPLICATIONS_INSTALL := $(HOME)/.local/share/applications
ICONS_INSTALL := $(HOME)/.local/share/icons/hicolor/scalable/apps

# Every system package the build, tests, tools and GUI tests need.
PACKAGES := \
	cmake g++ make pkg-config \
	juce-modules-source \
	libflac-dev libvorbis-dev libogg-dev libfftw3-dev libsndfile1-dev \
	libasound2-dev libfreetype-dev libfontconfig1-dev \
	libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev \
	libgtest-dev libgmock-dev libbenchmark-dev libzita-convolver-dev \
	clang libclang-rt-14-dev clang-format \
	xvfb xauth zenity liblo-tools lilv-utils sox lv2-examples

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps configure build test check-format test-sanitizers test-asan test-tsan demo bench screenshot install \
	install-files clean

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

# WERROR=ON (as CI sets it) makes warnings in our own code errors; JUCE's
# modules keep theirs. Off by default, so that a newer compiler's new warning
# does not stop someone else's build.
$(call target,$(BUILD_DIR))/CMakeCache.txt:
	cmake -S . -B $(call quote,$(BUILD_DIR)) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVELTRANE_WARNINGS_AS_ERRORS=$(WERROR)

configure: deps $(call target,$(BUILD_DIR))/CMakeCache.txt

build: configure
	cmake --build $(call quote,$(BUILD_DIR)) -j$(JOBS)

test: build
	cd $(call quote,$(BUILD_DIR)) && ctest --output-on-failure -j$(JOBS)

# Every C++ file in the tree as .clang-format has it; lists those that are not.
FORMATTED := $(shell git ls-files 'source/*.h' 'source/*.cpp' 'tools/*.h' 'tools/*.cpp' \
	'tests/*.h' 'tests/*.cpp' 'bench/*.h' 'bench/*.cpp' 2>/dev/null)
check-format: deps
	@clang-format --dry-run --Werror $(FORMATTED) && echo "$(words $(FORMATTED)) files formatted"

# The sanitizer builds: clang, the plug-in's code and JUCE's modules with the
# sanitizers, only the core tests (and in the ASan build the fuzz targets).
CCACHE := $(shell command -v ccache 2>/dev/null)
SANITIZER_CMAKE := -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	-DCMAKE_BUILD_TYPE=RelWithDebInfo \
	"-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g -DNDEBUG" \
	-DVELTRANE_HOST_TESTS=OFF -DVELTRANE_GUI_TESTS=OFF -DVELTRANE_BUILD_BENCHMARKS=OFF \
	-DVELTRANE_WARNINGS_AS_ERRORS=$(WERROR) \
	$(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE) -DCMAKE_C_COMPILER_LAUNCHER=$(CCACHE))
# The sanitizers read a value in double quotes as one, spaces and all.
SUPPRESSIONS := $(CURDIR)/tests/sanitizers
export ASAN_OPTIONS := detect_leaks=1:abort_on_error=1:strict_string_checks=1
export LSAN_OPTIONS := suppressions="$(SUPPRESSIONS)/lsan.supp":print_suppressions=0
export UBSAN_OPTIONS := print_stacktrace=1:halt_on_error=1:suppressions="$(SUPPRESSIONS)/ubsan.supp"
export TSAN_OPTIONS := halt_on_error=1:second_deadlock_stack=1:suppressions="$(SUPPRESSIONS)/tsan.supp"

test-sanitizers: test-asan test-tsan

# Core tests and every fuzz target under AddressSanitizer and UBSan.
test-asan: deps
	cmake -S . -B $(call quote,$(ASAN_DIR)) $(SANITIZER_CMAKE) -DVELTRANE_SANITIZERS=address,undefined -DVELTRANE_FUZZERS=ON
	cmake --build $(call quote,$(ASAN_DIR)) -j$(JOBS) --target veltrane-tests veltrane-fuzzers
	cd $(call quote,$(ASAN_DIR)) && ctest --output-on-failure -j$(JOBS) -LE fuzz
	@# The fuzz targets' own statistics (executions per target) go to the log.
	cd $(call quote,$(ASAN_DIR)) && { ctest -j$(JOBS) -L fuzz -V > fuzz.log 2>&1; status=$$?; \
		grep -E 'Test +#|stat::number_of_executed_units|stat::average_exec_per_sec' fuzz.log; \
		[ $$status = 0 ] || tail -n 300 fuzz.log; exit $$status; }

# Core tests (receiver, IR loader, group membership, processor threads) under ThreadSanitizer.
test-tsan: deps
	cmake -S . -B $(call quote,$(TSAN_DIR)) $(SANITIZER_CMAKE) -DVELTRANE_SANITIZERS=thread
	cmake --build $(call quote,$(TSAN_DIR)) -j$(JOBS) --target veltrane-tests
	cd $(call quote,$(TSAN_DIR)) && ctest --output-on-failure -j$(JOBS)

# Only what the demo needs: no tests, no host-test JUCE build, no fuzzers.
demo: configure
	cmake --build $(call quote,$(BUILD_DIR)) -j$(JOBS) --target $(DEMO_TARGETS)
	@mkdir -p $(call quote,$(OUT_DIR))
	$(call quote,$(RENDER)) -o $(call quote,$(OUT_DIR)/demo-near.wav) --preset "Forward Vocal"
	$(call quote,$(RENDER)) -o $(call quote,$(OUT_DIR)/demo-far.wav) --preset "Cinematic Far Field"
	sox -V1 $(call quote,$(OUT_DIR)/demo-near.wav) -n remix - spectrogram -x 800 -y 257 -z 90 -c "" \
		-t "Veltrane demo: near (Forward Vocal)" -o $(call quote,$(OUT_DIR)/demo-near.png)
	sox -V1 $(call quote,$(OUT_DIR)/demo-far.wav) -n remix - spectrogram -x 800 -y 257 -z 90 -c "" \
		-t "Veltrane demo: far (Cinematic Far Field)" -o $(call quote,$(OUT_DIR)/demo-far.png)
	@echo
	@echo "Renders:"
	@echo "  near: $$(realpath -ms -- $(call quote,$(OUT_DIR)/demo-near.wav))"
	@echo "  far:  $$(realpath -ms -- $(call quote,$(OUT_DIR)/demo-far.wav))"
	@echo "Spectrograms:"
	@echo "  near: $$(realpath -ms -- $(call quote,$(OUT_DIR)/demo-near.png))"
	@echo "  far:  $$(realpath -ms -- $(call quote,$(OUT_DIR)/demo-far.png))"
	@echo "Plug-ins:"
	@echo "  VST3:       $$(realpath -ms -- $(call quote,$(ARTEFACTS)/VST3/Veltrane.vst3))"
	@echo "  LV2:        $$(realpath -ms -- $(call quote,$(ARTEFACTS)/LV2/Veltrane.lv2))"
	@echo "  Standalone: $$(realpath -ms -- $(call quote,$(ARTEFACTS)/Standalone/Veltrane))"
	@echo "The group control surface:"
	@echo "  Veltrane Stage: $$(realpath -ms -- $(call quote,$(STAGE)))"

# The editor benchmarks open a window: without a display, Xvfb stands in.
BENCH_DISPLAY := $(if $(DISPLAY),,xvfb-run -a)

# The in-host idle benchmark has a JUCE build of its own, made only here.
bench: build
	cmake --build $(call quote,$(BUILD_DIR)) -j$(JOBS) --target veltrane-host-bench
	$(BENCH_DISPLAY) $(call quote,$(BUILD_DIR)/bench/veltrane-bench)
	$(call quote,$(BUILD_DIR)/bench/host/veltrane-host-bench_artefacts/$(BUILD_TYPE)/veltrane-host-bench)

screenshot: build
	xvfb-run -a $(call quote,$(BUILD_DIR)/tools/veltrane-screenshot) docs

# The plug-ins and the factory presets, where hosts look for them; Veltrane
# Stage with its menu entry and icon, where the desktop looks for them.
install: configure
	cmake --build $(call quote,$(BUILD_DIR)) -j$(JOBS) --target $(INSTALL_TARGETS)
	@$(MAKE) --no-print-directory install-files

# Only the copying, from an up-to-date build: no packages, no configuring.
install-files:
	mkdir -p $(call quote,$(HOME)/.vst3) $(call quote,$(HOME)/.lv2) $(call quote,$(VST3_PRESETS_INSTALL))
	rm -rf $(call quote,$(HOME)/.vst3/Veltrane.vst3) $(call quote,$(HOME)/.lv2/Veltrane.lv2) \
		$(call quote,$(HOME)/.lv2/Veltrane-presets.lv2)
	cp -r $(call quote,$(ARTEFACTS)/VST3/Veltrane.vst3) $(call quote,$(HOME)/.vst3/)
	cp -r $(call quote,$(ARTEFACTS)/LV2/Veltrane.lv2) $(call quote,$(HOME)/.lv2/)
	cp -r $(call quote,$(LV2_PRESETS)) $(call quote,$(HOME)/.lv2/)
	cp $(call quote,$(VST3_PRESETS))/*.vstpreset $(call quote,$(VST3_PRESETS_INSTALL)/)
	mkdir -p $(call quote,$(BIN_INSTALL)) $(call quote,$(APPLICATIONS_INSTALL)) $(call quote,$(ICONS_INSTALL))
	install -m 755 $(call quote,$(STAGE)) $(call quote,$(BIN_INSTALL)/veltrane-stage)
	install -m 644 $(call quote,$(SOURCE_DIR)/resources/veltrane-stage.desktop) $(call quote,$(APPLICATIONS_INSTALL)/veltrane-stage.desktop)
	install -m 644 $(call quote,$(SOURCE_DIR)/resources/veltrane-stage.svg) $(call quote,$(ICONS_INSTALL)/veltrane-stage.svg)
	@echo "Installed Veltrane.vst3 into" $(call quote,$(HOME)/.vst3)", Veltrane.lv2 and Veltrane-presets.lv2 into" \
		$(call quote,$(HOME)/.lv2)","
	@echo "the VST3 presets into" $(call quote,$(VST3_PRESETS_INSTALL))","
	@echo "and veltrane-stage into" $(call quote,$(BIN_INSTALL))", with its menu entry and icon under" \
		$(call quote,$(HOME)/.local/share)

clean:
	rm -rf $(call quote,$(BUILD_DIR)) $(call quote,$(ASAN_DIR)) $(call quote,$(TSAN_DIR)) $(call quote,$(OUT_DIR))
