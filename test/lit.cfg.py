import os
import shutil

import lit.formats

config.name = "pipeline"
config.test_format = lit.formats.ShTest(not lit_config.isWindows)
config.suffixes = [".mlir", ".test"]
config.test_source_root = os.path.dirname(__file__)
config.test_exec_root = os.path.join(config.project_bin_dir, "test")
config.excludes = ["CMakeLists.txt", "lit.cfg.py", "lit.site.cfg.py.in", "Inputs"]

tools_dirs = [os.path.join(config.project_bin_dir, "bin"), config.llvm_tools_dir]
config.environment["PATH"] = os.pathsep.join(tools_dirs + [config.environment.get("PATH", "")])
config.substitutions.append(("%examples", os.path.join(config.project_src_dir, "examples")))
config.substitutions.append(("%scripts", os.path.join(config.project_src_dir, "scripts")))

# Tests that render DOT output need Graphviz, which is an optional extra.
if shutil.which("dot", path=config.environment["PATH"]):
    config.available_features.add("dot")

# The waveform test reads VCD back with GTKWave's own converters.
if shutil.which("vcd2fst", path=config.environment["PATH"]) and shutil.which(
        "fst2vcd", path=config.environment["PATH"]):
    config.available_features.add("gtkwave")

# Tests that read exported SystemVerilog back with Verilator and Yosys.
if shutil.which("verilator", path=config.environment["PATH"]) and shutil.which(
        "yosys", path=config.environment["PATH"]):
    config.available_features.add("verilator-yosys")
