# Tests of this subsystem: ravlet_test(...) and ravlet_test_program(...) lines.
