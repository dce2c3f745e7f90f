// Each benchmark source registers its cases here; main() runs them in this order.
#ifndef OSTREL_BENCH_REGISTER_H
#define OSTREL_BENCH_REGISTER_H

namespace bench {

void registerJsonBenchmarks();
void registerMessageBenchmarks();
void registerBase64Benchmarks();
void registerStringBenchmarks();
void registerPeerBenchmarks();
void registerHttpBenchmarks();
void registerReferenceBenchmarks();

}  // namespace bench

#endif  // OSTREL_BENCH_REGISTER_H
