// 10,000 functions for the symbols benchmark's program with a large symbol table, written out by
// the preprocessor: compiled five times with a name prefix each (BENCH_MANY_PREFIX), which makes
// 50,000 functions in the program's symbol table and its debug information. Nothing calls them;
// the linker keeps every function of an object it is given.
#define BENCH_F(name) \
    int name(int x) { return x * 3 + __COUNTER__; }
#define BENCH_D0(p) BENCH_F(p##0) BENCH_F(p##1) BENCH_F(p##2) BENCH_F(p##3) BENCH_F(p##4) \
    BENCH_F(p##5) BENCH_F(p##6) BENCH_F(p##7) BENCH_F(p##8) BENCH_F(p##9)
#define BENCH_D1(p) BENCH_D0(p##0) BENCH_D0(p##1) BENCH_D0(p##2) BENCH_D0(p##3) BENCH_D0(p##4) \
    BENCH_D0(p##5) BENCH_D0(p##6) BENCH_D0(p##7) BENCH_D0(p##8) BENCH_D0(p##9)
#define BENCH_D2(p) BENCH_D1(p##0) BENCH_D1(p##1) BENCH_D1(p##2) BENCH_D1(p##3) BENCH_D1(p##4) \
    BENCH_D1(p##5) BENCH_D1(p##6) BENCH_D1(p##7) BENCH_D1(p##8) BENCH_D1(p##9)
#define BENCH_D3(p) BENCH_D2(p##0) BENCH_D2(p##1) BENCH_D2(p##2) BENCH_D2(p##3) BENCH_D2(p##4) \
    BENCH_D2(p##5) BENCH_D2(p##6) BENCH_D2(p##7) BENCH_D2(p##8) BENCH_D2(p##9)
// The prefix is a token of its own before it is pasted.
#define BENCH_ALL(p) BENCH_D3(p)

namespace bench_many {
BENCH_ALL(BENCH_MANY_PREFIX)
}
