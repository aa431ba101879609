// Benchmarks of the health check.
int main() { return 0; }
