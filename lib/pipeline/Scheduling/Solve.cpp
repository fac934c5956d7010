//===- Solve.cpp - ASAP and minimum-register schedules --------------------===//
//
// ASAP places every operation in the earliest stage that its constraints
// allow: one longest-path sweep in dependence order.
//
// SDC minimises the register bits. With a lifetime variable t_v for every
// value v (its last use: t_v >= stage[user] for each user), the bits are
//
//   sum over v of width(v) * (t_v - stage[def(v)] - freeCrossings(v)),
//
// a linear objective over a system of difference constraints
// x_a - x_b >= c. Its constraint matrix is totally unimodular, and its LP
// dual is a min-cost flow: one arc a -> b of cost -c per constraint, and
// supply width(v) at t_v, -width(v) at def(v). LEMON's network simplex
// solves the flow exactly in integers; its node potentials are an optimal
// integral schedule.
//
// Among the optimal schedules, the earliest is taken: every arc that carries
// flow must stay tight (complementary slackness), which adds the reverse
// constraint x_b - x_a >= -c; the pointwise least solution of the enlarged
// system is then a shortest-path problem over the slacks of the optimal
// potentials (all non-negative), solved with LEMON's Dijkstra. The optimal
// schedules are the feasible ones that keep tight every arc that carries
// flow in any one optimal flow, so the earliest of them does not depend on
// which optimal flow the simplex finds: neither on its pivot rule nor on the
// order of the nodes and arcs.
//
//===----------------------------------------------------------------------===//

#include "pipeline/HardwareLimits.h"
#include "pipeline/Scheduling.h"

#include <lemon/dijkstra.h>
#include <lemon/network_simplex.h>
#include <lemon/static_graph.h>

#include <numeric>

using namespace mlir;
using namespace quarn::pipeline;

std::vector<int64_t> SchedulingProblem::solveEarliest() const {
  // Constraints are sorted by `to`, and each `from` precedes its `to`.
  std::vector<int64_t> stages(getNumOperations() + 1, 0);
  for (const Constraint &constraint : constraints)
    stages[constraint.to] = std::max(
        stages[constraint.to], stages[constraint.from] + constraint.weight);
  return stages;
}

namespace {
/// A system of difference constraints x[a] - x[b] >= c over `numNodes`
/// variables, solved as a min-cost flow.
struct DifferenceSystem {
  struct Arc {
    int a, b;
    int64_t c;
  };
  int numNodes = 0;
  std::vector<Arc> arcs;
  /// Objective coefficient of each variable; they sum to zero.
  std::vector<int64_t> coefficients;

  int addNode() {
    coefficients.push_back(0);
    return numNodes++;
  }
  void require(int a, int b, int64_t c) { arcs.push_back({a, b, c}); }

  /// Returns the pointwise least optimal solution with x[anchor] = 0.
  std::optional<std::vector<int64_t>> solve(int anchor) const;
};
} // namespace

/// Builds a static digraph with one arc per element of `arcs` (sources and
/// targets given by `ends`) and returns, for each input arc, its arc index in
/// the graph; StaticDigraph wants its arcs sorted by source.
template <typename Ends>
static std::vector<int> buildGraph(lemon::StaticDigraph &graph, int numNodes,
                                   size_t numArcs, Ends ends) {
  std::vector<int> sorted(numArcs);
  std::iota(sorted.begin(), sorted.end(), 0);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](int x, int y) { return ends(x).first < ends(y).first; });
  std::vector<std::pair<int, int>> list;
  list.reserve(numArcs);
  for (int arc : sorted)
    list.push_back(ends(arc));
  graph.build(numNodes, list.begin(), list.end());
  std::vector<int> position(numArcs);
  for (auto [index, arc] : llvm::enumerate(sorted))
    position[arc] = index;
  return position;
}

std::optional<std::vector<int64_t>> DifferenceSystem::solve(int anchor) const {
  using Graph = lemon::StaticDigraph;
  Graph flowGraph;
  std::vector<int> flowArc =
      buildGraph(flowGraph, numNodes, arcs.size(),
                 [&](int i) { return std::make_pair(arcs[i].a, arcs[i].b); });
  Graph::ArcMap<int64_t> cost(flowGraph);
  for (auto [i, arc] : llvm::enumerate(arcs))
    cost[flowGraph.arc(flowArc[i])] = -arc.c;
  Graph::NodeMap<int64_t> supply(flowGraph);
  for (int node = 0; node < numNodes; ++node)
    supply[flowGraph.node(node)] = coefficients[node];

  // The first-eligible pivot rule: with the nodes in dependence order it is
  // the fastest of LEMON's rules on the benchmark's graphs (at 100,000
  // operations 0.65 s against 0.85 s for candidate lists, and several
  // times faster than block search, the default; the same or faster from
  // 100 operations up).
  using Simplex = lemon::NetworkSimplex<Graph, int64_t, int64_t>;
  Simplex simplex(flowGraph);
  simplex.costMap(cost).supplyMap(supply);
  if (simplex.run(Simplex::FIRST_ELIGIBLE) != Simplex::OPTIMAL)
    return std::nullopt;
  std::vector<int64_t> potential(numNodes);
  for (int node = 0; node < numNodes; ++node)
    potential[node] = simplex.potential(flowGraph.node(node));

  // x[a] >= x[b] + c is an edge b -> a of length slack = p[a] - p[b] - c;
  // a tight arc that carries flow also gets the reverse edge of length 0.
  struct Edge {
    int from, to;
    int64_t length;
  };
  std::vector<Edge> edges;
  edges.reserve(arcs.size() * 2);
  for (auto [i, arc] : llvm::enumerate(arcs)) {
    int64_t slack = potential[arc.a] - potential[arc.b] - arc.c;
    edges.push_back({arc.b, arc.a, slack});
    if (simplex.flow(flowGraph.arc(flowArc[i])) > 0) {
      assert(slack == 0 && "an arc carrying flow must be tight");
      edges.push_back({arc.a, arc.b, 0});
    }
  }
  Graph pathGraph;
  std::vector<int> pathArc =
      buildGraph(pathGraph, numNodes, edges.size(), [&](int i) {
        return std::make_pair(edges[i].from, edges[i].to);
      });
  Graph::ArcMap<int64_t> length(pathGraph);
  for (auto [i, edge] : llvm::enumerate(edges))
    length[pathGraph.arc(pathArc[i])] = edge.length;
  lemon::Dijkstra<Graph, Graph::ArcMap<int64_t>> dijkstra(pathGraph, length);
  dijkstra.run(pathGraph.node(anchor));

  std::vector<int64_t> solution(numNodes);
  for (int node = 0; node < numNodes; ++node)
    solution[node] = potential[node] - potential[anchor] -
                     dijkstra.dist(pathGraph.node(node));
  return solution;
}

FailureOr<std::vector<int64_t>>
SchedulingProblem::solveMinimumRegisters(unsigned maxStages) const {
  DifferenceSystem system;
  int numStageNodes = getNumOperations() + 1;
  // A value with one user lives until that user: its lifetime variable
  // would equal the user's stage, which takes its place. The others get a
  // variable of their own, numbered right after the first of their users:
  // with the variables in dependence order the network simplex pivots far
  // less than with the lifetimes after all stages.
  std::vector<llvm::SmallVector<unsigned, 1>> lifetimesAfter(numStageNodes);
  for (auto [index, use] : llvm::enumerate(uses))
    if (use.users.size() > 1)
      lifetimesAfter[*llvm::min_element(use.users)].push_back(index);
  std::vector<int> stageNode(numStageNodes);
  std::vector<int> lastUseNode(uses.size());
  for (int op = 0; op < numStageNodes; ++op) {
    stageNode[op] = system.addNode();
    for (unsigned index : lifetimesAfter[op])
      lastUseNode[index] = system.addNode();
  }
  int anchor = system.addNode();
  // Stages are at least 0; a constraint from another stage implies it.
  std::vector<bool> bounded(numStageNodes, false);
  for (const Constraint &constraint : constraints) {
    system.require(stageNode[constraint.to], stageNode[constraint.from],
                   constraint.weight);
    bounded[constraint.to] = true;
  }
  unsigned returnIndex = getNumOperations();
  for (int op = 0; op < numStageNodes; ++op)
    if (!bounded[op] || op == int(returnIndex))
      system.require(stageNode[op], anchor, 0);
  if (maxStages > 0)
    system.require(anchor, stageNode[returnIndex], 1 - int64_t(maxStages));
  for (auto [index, use] : llvm::enumerate(uses)) {
    int def = use.def ? stageNode[*use.def] : anchor;
    int lastUse = stageNode[use.users.front()];
    if (use.users.size() > 1) {
      lastUse = lastUseNode[index];
      for (unsigned user : use.users)
        system.require(lastUse, stageNode[user], 0);
    }
    system.coefficients[lastUse] += use.width;
    system.coefficients[def] -= use.width;
  }
  std::optional<std::vector<int64_t>> solution = system.solve(anchor);
  if (!solution)
    return UnscheduledPipelineOp(pipeline).emitOpError(
        "has no schedule: the min-cost flow solver "
        "found no optimum");
  std::vector<int64_t> stages(numStageNodes);
  for (int op = 0; op < numStageNodes; ++op)
    stages[op] = (*solution)[stageNode[op]];
  return stages;
}

Schedule SchedulingProblem::makeSchedule(llvm::ArrayRef<int64_t> stages) const {
  Schedule schedule;
  unsigned numOps = getNumOperations();
  for (auto [op, stage, timing] :
       llvm::zip(operations, stages.take_front(numOps), timings)) {
    schedule.order.push_back(op);
    schedule.stages[op] = stage;
    if (timing.latency > 0 && !isa<LatencyOp>(op))
      schedule.latencies[op] = timing.latency;
  }
  schedule.numStages = stages[numOps] + 1;
  schedule.invariantOps = invariantOps;
  for (const Use &use : uses) {
    int64_t defStage = use.def ? stages[*use.def] : 0;
    int64_t lastUse = defStage;
    for (unsigned user : use.users)
      lastUse = std::max(lastUse, stages[user]);
    int64_t crossings = lastUse - defStage - int64_t(use.freeCrossings);
    schedule.registerBits +=
        uint64_t(std::max<int64_t>(crossings, 0)) * use.width;
  }
  return schedule;
}

FailureOr<Schedule> SchedulingProblem::solve(ScheduleAlgorithm algorithm,
                                             unsigned maxStages) const {
  std::vector<int64_t> earliest = solveEarliest();
  int64_t fewestStages = earliest.back() + 1;
  if (maxStages > 0 && fewestStages > maxStages)
    return UnscheduledPipelineOp(pipeline).emitOpError("needs ")
           << fewestStages << " stages, more than max-stages=" << maxStages;
  if (fewestStages > kMaxStages)
    return emitStageLimitError(pipeline, fewestStages);
  if (algorithm == ScheduleAlgorithm::ASAP)
    return makeSchedule(earliest);
  FailureOr<std::vector<int64_t>> stages = solveMinimumRegisters(maxStages);
  if (failed(stages))
    return failure();
  // The fewest register bits may take more stages than the fewest stages.
  if (stages->back() + 1 > kMaxStages)
    return emitStageLimitError(pipeline, stages->back() + 1);
  return makeSchedule(*stages);
}
