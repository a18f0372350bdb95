# The two commands of the README: `make run` and `make test`.
BUILD      ?= build
GENERATOR  ?= Ninja
JOBS       ?= $(shell nproc)
CMAKEFLAGS ?=

DEMO_BBS    = $(BUILD)/demo-bbs
DEMO_CONFIG = $(BUILD)/demo-config

.PHONY: all bootstrap configure build run test bench clean demo

all: build

bootstrap:
	@bash scripts/bootstrap

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -G $(GENERATOR) $(CMAKEFLAGS)

configure: $(BUILD)/CMakeCache.txt

build: bootstrap configure
	cmake --build $(BUILD) -j $(JOBS)

# A demo BBS from the generator, written once into the build tree.
demo: $(DEMO_BBS)/BBS_Configuration
$(DEMO_BBS)/BBS_Configuration:
	python3 tools/mkbbs/mkbbs.py --out $(DEMO_BBS) --seed 1 --messages 200

run: build demo
	@bash scripts/run-demo $(BUILD) $(DEMO_BBS) $(DEMO_CONFIG)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build
	@for b in $(BUILD)/*_bench; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD)
