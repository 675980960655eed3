# Zelmora: personal appointment reminder.
#   make run    build and start the reminder (in ./run, kept out of the sources)
#   make test   install missing Debian packages, build, run every test
#   make bench  build and run the benchmarks (not part of make test)
#   make soak   the sync's model test over many more random steps (not part of make test)
#   make fuzz   build the libFuzzer targets with clang and run each for FUZZ_SECONDS
#   make medium the installation medium in $(MEDIUM): install, the files it copies, progman
#   make deb    the Debian package zelmora_<version>_<arch>.deb in $(DEBDIR)
#   make deb-check  builds it, runs lintian, installs, runs and purges it in a fresh Debian 12 root

JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
BUILD    ?= build
BENCHDIR ?= build-bench
RELEASE  ?= build-release
FUZZDIR  ?= build-fuzz
FUZZ_SECONDS ?= 60
SOAK_RUNS ?= 30
SOAK_STEPS ?= 400
MEDIUM   ?= $(RELEASE)/medium
# The Program Manager server, put beside install when it has been built.
PROGMAN  ?= $(RELEASE)/progman/progman
PACKAGES := $(shell sed -e 's/\#.*//' packages.txt)
DEB_PACKAGES := $(shell sed -e 's/\#.*//' packages-deb.txt)
# The Debian package is built from a copy of the checkout in $(DEBDIR), as
# dpkg-buildpackage leaves its results beside the source folder.
DEBDIR   ?= build-deb
DEB_VERSION = $(shell dpkg-parsechangelog -l debian/changelog -S Version)
DEB_UPSTREAM = $(firstword $(subst -, ,$(DEB_VERSION)))

.PHONY: soak fuzz all deps deps-deb deb deb-check configure build test format-check layers format run release medium bench clean

all: build

# Installs the Debian packages named in $(1) that are missing: with apt-get
# as root, else it prints the one line to run.
define install-missing
@missing=""; \
for p in $(1); do \
  dpkg-query -W -f='$${Status}\n' "$$p" 2>/dev/null | grep -q '^install ok installed' || missing="$$missing $$p"; \
done; \
if [ -n "$$missing" ]; then \
  if [ "$$(id -u)" = 0 ]; then \
    echo "Installing:$$missing"; \
    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
  else \
    echo "Missing packages; install them with:"; \
    echo "  sudo apt-get install -y --no-install-recommends$$missing"; \
    exit 1; \
  fi; \
fi
endef

deps:
	$(call install-missing,$(PACKAGES))

deps-deb:
	$(call install-missing,$(DEB_PACKAGES))

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Debug -DZELMORA_SANITIZE=ON

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build format-check layers
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Every C++ file of the tree as .clang-format has it; `make format` mends them.
SOURCES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null)
format-check: deps
	@clang-format --dry-run -Werror $(SOURCES) || { echo "Unformatted files: run make format"; exit 1; }

# No folder uses one above it in the layers (the list is in the script).
layers:
	@python3 .ci/check_layers.py .

format:
	clang-format -i $(SOURCES)

# The programs as users run them: optimised, without sanitizers, no tests.
release: deps
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DZELMORA_TESTS=OFF > /dev/null
	cmake --build $(RELEASE) -j $(JOBS)

run: release
	mkdir -p run
	cd run && ../$(RELEASE)/ui/zelmora

# What a user installs from: the installer, the read-me, an empty data file
# and the reminder under the names the installer copies them from: the
# reminder as the one file that carries its windows and calendar code.
medium: release
	rm -rf $(MEDIUM)
	mkdir -p $(MEDIUM)
	cp installer/medium/LIESMICH.TXT $(MEDIUM)/LIESMICH.TXT
	: > $(MEDIUM)/ZELMORA.DA~
	cp $(RELEASE)/ui/zelmora-single $(MEDIUM)/ZELMORA.EX~
	cp $(RELEASE)/installer/install $(MEDIUM)/install
	if [ -x $(PROGMAN) ]; then cp $(PROGMAN) $(MEDIUM)/progman; else echo "no $(PROGMAN) yet: the medium has no progman"; fi
	@echo "Medium in $(MEDIUM)"

bench: deps
	cmake -S . -B $(BENCHDIR) -DCMAKE_BUILD_TYPE=Release -DZELMORA_BENCH=ON -DZELMORA_TESTS=OFF
	cmake --build $(BENCHDIR) -j $(JOBS)
	for b in $(BENCHDIR)/bench/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] && "$$b"; done

# The sync's model test with SOAK_RUNS seeds of SOAK_STEPS steps each for
# every seed make test runs (some minutes); a failure names its seed and step.
# Run as the program itself, with the environment CTest gives it
# (tests/CMakeLists.txt), as CTest would stop it after its two minutes.
soak: build
	cd $(BUILD) && TZ=Europe/Berlin LANG=C.UTF-8 ASAN_OPTIONS=detect_leaks=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ZELMORA_SYNC_MODEL_RUNS=$(SOAK_RUNS) ZELMORA_SYNC_MODEL_STEPS=$(SOAK_STEPS) \
	  tests/cli/test_sync_model --gtest_filter='Seeds/*'

# Each target runs for FUZZ_SECONDS from its checked-in corpus; a crash, or an
# input that holds it for 30 seconds, stops it and leaves the input as crash-*
# or timeout-* in fuzz/: moved into fuzz/corpus/<target>/ under a
# name that says what it broke, it is a fixture that make test replays.
fuzz: deps
	cmake -S . -B $(FUZZDIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DZELMORA_FUZZ=ON -DZELMORA_SANITIZE=ON -DZELMORA_TESTS=OFF
	cmake --build $(FUZZDIR) -j $(JOBS)
	for t in store dates calendar request progman winini; do \
	  mkdir -p $(FUZZDIR)/corpus-$$t && \
	  $(FUZZDIR)/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=30 -artifact_prefix=fuzz/ \
	    $(FUZZDIR)/corpus-$$t fuzz/corpus/$$t || exit 1; \
	done

# The tracked files and the new ones git does not ignore: the checkout as it
# stands, without its build folders.
deb: deps deps-deb
	rm -rf $(DEBDIR)/zelmora-$(DEB_UPSTREAM) $(DEBDIR)/zelmora_* $(DEBDIR)/zelmora-dbgsym_*
	mkdir -p $(DEBDIR)/zelmora-$(DEB_UPSTREAM)
	git ls-files -z --cached --others --exclude-standard | xargs -0 sh -c 'for f; do [ -e "$$f" ] && printf "%s\0" "$$f"; done' - \
	  | tar --null -T - -cf - | tar -xf - -C $(DEBDIR)/zelmora-$(DEB_UPSTREAM)
	cd $(DEBDIR)/zelmora-$(DEB_UPSTREAM) && dpkg-buildpackage -us -uc -b -j$(JOBS)
	@echo "Package in $(DEBDIR): $$(cd $(DEBDIR) && ls zelmora_*.deb)"

deb-check: deb
	tools/deb-check $(DEBDIR) $(DEBDIR)/zelmora-$(DEB_UPSTREAM)

# The package check's cached Debian root stays, so the next check need not fetch it again.
clean:
	rm -rf $(BUILD) $(BENCHDIR) $(RELEASE) $(FUZZDIR) $(DEBDIR)/zelmora-* $(DEBDIR)/zelmora_* $(DEBDIR)/window.png
