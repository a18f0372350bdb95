# The two commands of the README: `make run` and `make test`, each behind
# `bash scripts/bootstrap`, which installs make itself on a fresh machine. Every target
# calls the bootstrap again, so a package removed later comes back.
BUILD      ?= build
GENERATOR  ?= Ninja
JOBS       ?= $(shell nproc)
CMAKEFLAGS ?=

DEMO_BBS    = $(BUILD)/demo-bbs
DEMO_CONFIG = $(BUILD)/demo-config

.PHONY: all bootstrap configure build programs run test bench clean demo

all: build

bootstrap:
	@bash scripts/bootstrap

# Configuring waits for the bootstrap (also under make -j): it needs cmake, the compiler
# and the libraries.
$(BUILD)/CMakeCache.txt: | bootstrap
	cmake -S . -B $(BUILD) -G $(GENERATOR) $(CMAKEFLAGS)

configure: $(BUILD)/CMakeCache.txt

# Everything: the program, its tools, the tests and the benchmarks.
build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only what `make run` starts: the program, its tools and their resources.
programs: configure
	cmake --build $(BUILD) -j $(JOBS) --target programs

# A demo BBS from the generator, written once into the build tree.
demo: $(DEMO_BBS)/BBS_Configuration
$(DEMO_BBS)/BBS_Configuration: | bootstrap
	python3 tools/mkbbs/mkbbs.py --out $(DEMO_BBS) --seed 1 --messages 200

run: programs demo
	@bash scripts/run-demo $(BUILD) $(DEMO_BBS) $(DEMO_CONFIG)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build
	@for b in $(BUILD)/*_bench; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD)
