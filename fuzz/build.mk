# The libFuzzer harnesses: every fuzz/fuzz_*.cpp linked with the core sources
# (src/text, src/grammar, src/records, src/formats; no Python), built with clang and
# -fsanitize=fuzzer,address,undefined, and fuzz/seed_formats.cpp, which writes the
# format seeds of the corpus.  Run from the repository root:
#   make -f fuzz/build.mk -j2 [OUT=build/fuzz]
# Needs clang, Debian's compiler-rt (libclang-rt-14-dev), libyaml-dev and
# libtomlplusplus-dev; `make fuzz` installs them.
OUT    ?= build/fuzz
# Objects are named by absolute path, so the header dependencies the compiler writes
# (-MMD) match them however OUT was given (`make fuzz` gives it relative, the test
# suite absolute); otherwise a changed header left objects of the other form stale.
override OUT := $(abspath $(OUT))
CXX    := clang++
PYTHON ?= python3

YAML_STATIC := $(shell pkg-config --variable=libdir yaml-0.1)/libyaml.a
WARNINGS := -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion \
            -Wno-missing-field-initializers
SANITIZE := -fsanitize=address,undefined -fno-sanitize-recover=undefined
CXXFLAGS := -std=c++20 -O1 -g -fno-omit-frame-pointer $(SANITIZE) $(WARNINGS) \
            -Isrc -I$(OUT)/generated $(shell pkg-config --cflags yaml-0.1)

CORE_SOURCES := $(wildcard src/text/*.cpp src/grammar/*.cpp src/records/*.cpp src/formats/*.cpp)
CORE_OBJECTS := $(CORE_SOURCES:%.cpp=$(OUT)/obj/%.o)
# The checks the harnesses share, compiled once (the round trips of every record type
# through every format, the block and format harness bodies).
CHECK_SOURCES := fuzz/round_trip.cpp fuzz/block_harness.cpp fuzz/format_harness.cpp
CHECK_OBJECTS := $(CHECK_SOURCES:%.cpp=$(OUT)/obj/%.o)
HARNESSES    := $(basename $(notdir $(wildcard fuzz/fuzz_*.cpp)))
SERVICE_INC  := $(OUT)/generated/service_table.inc
LIBS := $(OUT)/lib/libchecks.a $(OUT)/lib/libcore.a $(YAML_STATIC)

.PHONY: all
# The harness objects are made by a chain of pattern rules; keep them.
.SECONDARY:
all: $(HARNESSES:%=$(OUT)/bin/%) $(OUT)/bin/seed_formats

$(SERVICE_INC): data/service-ports.tsv tools/gen_service_table.py
	$(PYTHON) tools/gen_service_table.py $< $@

# Everything is compiled with the fuzzer's coverage instrumentation; only the
# harnesses link libFuzzer's main.
$(OUT)/obj/%.o: %.cpp fuzz/build.mk | $(SERVICE_INC)
	@mkdir -p $(@D)
	$(CXX) $(CXXFLAGS) -fsanitize=fuzzer-no-link -MMD -MP -c $< -o $@

$(OUT)/lib/libcore.a: $(CORE_OBJECTS)
	@mkdir -p $(@D)
	rm -f $@ && ar rcs $@ $^

$(OUT)/lib/libchecks.a: $(CHECK_OBJECTS)
	@mkdir -p $(@D)
	rm -f $@ && ar rcs $@ $^

$(OUT)/bin/fuzz_%: $(OUT)/obj/fuzz/fuzz_%.o $(LIBS)
	@mkdir -p $(@D)
	$(CXX) $(CXXFLAGS) -fsanitize=fuzzer $^ -o $@

$(OUT)/bin/seed_formats: $(OUT)/obj/fuzz/seed_formats.o $(LIBS)
	@mkdir -p $(@D)
	$(CXX) $(CXXFLAGS) -fsanitize=fuzzer-no-link $^ -o $@

-include $(CORE_OBJECTS:.o=.d) $(CHECK_OBJECTS:.o=.d) $(HARNESSES:%=$(OUT)/obj/fuzz/%.d) \
         $(OUT)/obj/fuzz/seed_formats.d
