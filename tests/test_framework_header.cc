// Compiles the test framework header once; the test programs reuse it.
