// A program that only carries a version resource of its own for the tests.
int main() { return 0; }
