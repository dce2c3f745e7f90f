namespace bench {
void registerJsonBenchmarks() {}
}  // namespace bench
