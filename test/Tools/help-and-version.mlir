// Every tool's --help shows its own options, grouped, and hides the LLVM
// back-end options, which --help-hidden still lists; --version names the
// project and the MLIR it was built with.

// DEFINE: %{backend} = --implicit-check-not=--x86- --implicit-check-not=--amdgpu- --implicit-check-not=--polly --implicit-check-not=--print-after-all

// RUN: pipeline-sim --help | FileCheck %s --check-prefixes=HELP,SIM %{backend}
// RUN: pipeline-translate --help | FileCheck %s --check-prefixes=HELP,TRANSLATE %{backend}
// RUN: pipeline-opt --help | FileCheck %s --check-prefixes=HELP,OPT %{backend}
// RUN: pipeline-lsp-server --help | FileCheck %s --check-prefixes=HELP,LSP %{backend}
// RUN: pipeline-generate --help | FileCheck %s --check-prefixes=HELP,GENERATE %{backend}
// HELP: OPTIONS:
// SIM: Input and output options:
// SIM: --pipeline=<NAME>
// SIM: Simulation options:
// SIM: --untimed
// SIM: Stimulus options:
// SIM: --random=<CYCLES>
// TRANSLATE: --export-verilog
// TRANSLATE: --mlir-print-debuginfo
// TRANSLATE: Input and output options:
// TRANSLATE: --split-input-file
// OPT: --pass-pipeline
// OPT: --pipeline-from-func
// OPT: --pipeline-flow
// LSP: --log=<value>
// GENERATE: --hardware

// RUN: pipeline-sim --help-hidden | FileCheck %s --check-prefix=HIDDEN
// RUN: pipeline-opt --help-list-hidden | FileCheck %s --check-prefix=HIDDEN
// HIDDEN: --x86-

// RUN: pipeline-sim --version | FileCheck %s --check-prefix=VERSION -DTOOL=pipeline-sim
// RUN: pipeline-translate --version | FileCheck %s --check-prefix=VERSION -DTOOL=pipeline-translate
// RUN: pipeline-opt --version | FileCheck %s --check-prefix=VERSION -DTOOL=pipeline-opt
// RUN: pipeline-lsp-server --version | FileCheck %s --check-prefix=VERSION -DTOOL=pipeline-lsp-server
// RUN: pipeline-generate --version | FileCheck %s --check-prefix=VERSION -DTOOL=pipeline-generate
// VERSION: [[TOOL]] (Quarn pipeline) {{[0-9]+\.[0-9]+\.[0-9]+$}}
// VERSION-NEXT: built with MLIR and LLVM {{[0-9]+\.[0-9]+}}
