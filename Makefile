# Thin wrappers over scripts/: `make run` builds and runs the main job,
# `make test` builds with sanitizers and in release, and runs every test in both.
.PHONY: run test deps clean
run:
	bash scripts/run.sh
test:
	bash scripts/test.sh
deps:
	bash scripts/install-deps.sh
clean:
	rm -rf build
