// Benchmarks of the client locator.
int main() { return 0; }
