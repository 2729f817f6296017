/* Preprocessor helpers of the ISUP codec's element table: a for-each over a macro's variable
 * arguments that also hands each argument its position (1, 2, ...), up to 40 arguments. The
 * element records and their descriptors are both expanded from one table with it. */
#ifndef ISUP_PP_H
#define ISUP_PP_H

/* The arguments pass through this level so that they are expanded before the paste, since an
   operand of ## is taken as written. ISUP_PP_FOR_EACH relies on it: joined directly, ISUP_PP_FE_
   would be glued to the text ISUP_PP_NARG instead of to the count. */
#define ISUP_PP_CAT(a, b) ISUP_PP_CAT_(a, b)
#define ISUP_PP_CAT_(a, b) a##b
/* Works by lookup: i is expanded here, pasted onto ISUP_PP_INC_ one level down and replaced from
   the table, so ISUP_PP_INC(ISUP_PP_INC(1)) gives 3. A position outside 1 to 40 has no entry and
   stays an unexpanded name. */
#define ISUP_PP_INC(i) ISUP_PP_INC_X(i)
#define ISUP_PP_INC_X(i) ISUP_PP_INC_##i

/* Token member names by position: ISUP_PP_TNAME(3) is t3. */
#define ISUP_PP_TNAME(i) ISUP_PP_TNAME_(i)
/* Pasting waits for this second level so that an i which is still a macro call becomes its number
   first. ISUP_PP_TNAME(ISUP_PP_INC(2)) gives t3; pasted one level earlier it would give
   tISUP_PP_INC(2). */
#define ISUP_PP_TNAME_(i) t##i

/* ISUP_PP_FOR_EACH(F, c, a1, a2, ...) expands to F(c, 1, a1) F(c, 2, a2) ... */
#define ISUP_PP_FOR_EACH(F, c, ...) ISUP_PP_CAT(ISUP_PP_FE_, ISUP_PP_NARG(__VA_ARGS__))(F, c, 1, __VA_ARGS__)

/* Counts by displacement: the arguments push the countdown to the right, and the number that lands
   in place 41 is the count. With three arguments 40 stands in place 4 and 3 in place 41. An empty
   list still counts as 1, because an empty argument is an argument. The closing 0 leaves something
   for the trailing ... of ISUP_PP_ARG_N when there is a single argument. */
#define ISUP_PP_NARG(...) ISUP_PP_NARG_(__VA_ARGS__, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define ISUP_PP_NARG_(...) ISUP_PP_ARG_N(__VA_ARGS__)
/* Yields its 41st argument. With more than 40 list entries that is a list entry itself, not a
   count, and ISUP_PP_FOR_EACH then pastes a wrong name. Raising the limit means extending these
   parameters, the countdown, the ISUP_PP_INC_ table and the ISUP_PP_FE_ chain together. */
#define ISUP_PP_ARG_N(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, _21, _22, _23, _24, _25, _26, _27, _28, _29, _30, _31, _32, _33, _34, _35, _36, _37, _38, _39, _40, N, ...) N
/* A table of literal successors, because macro expansion does no arithmetic: 2+1 would stay three
   tokens and could not be pasted into a member name such as t3. */
#define ISUP_PP_INC_1 2
#define ISUP_PP_INC_2 3
#define ISUP_PP_INC_3 4
#define ISUP_PP_INC_4 5
#define ISUP_PP_INC_5 6
#define ISUP_PP_INC_6 7
#define ISUP_PP_INC_7 8
#define ISUP_PP_INC_8 9
#define ISUP_PP_INC_9 10
#define ISUP_PP_INC_10 11
#define ISUP_PP_INC_11 12
#define ISUP_PP_INC_12 13
#define ISUP_PP_INC_13 14
#define ISUP_PP_INC_14 15
#define ISUP_PP_INC_15 16
#define ISUP_PP_INC_16 17
#define ISUP_PP_INC_17 18
#define ISUP_PP_INC_18 19
#define ISUP_PP_INC_19 20
#define ISUP_PP_INC_20 21
#define ISUP_PP_INC_21 22
#define ISUP_PP_INC_22 23
#define ISUP_PP_INC_23 24
#define ISUP_PP_INC_24 25
#define ISUP_PP_INC_25 26
#define ISUP_PP_INC_26 27
#define ISUP_PP_INC_27 28
#define ISUP_PP_INC_28 29
#define ISUP_PP_INC_29 30
#define ISUP_PP_INC_30 31
#define ISUP_PP_INC_31 32
#define ISUP_PP_INC_32 33
#define ISUP_PP_INC_33 34
#define ISUP_PP_INC_34 35
#define ISUP_PP_INC_35 36
#define ISUP_PP_INC_36 37
#define ISUP_PP_INC_37 38
#define ISUP_PP_INC_38 39
#define ISUP_PP_INC_39 40
#define ISUP_PP_INC_40 41
/* End of the chain: it takes exactly one element and calls no further link. A separate macro for
   each length is needed because a macro is not expanded again inside its own expansion; for the
   same reason an F that itself uses ISUP_PP_FOR_EACH is left unexpanded. */
#define ISUP_PP_FE_1(F, c, i, x) F(c, i, x)
/* The suffix counts the elements still to come while i counts up from the front. For p, q, r: FE_3
   at 1 gives F(c, 1, p), FE_2 at 2 gives F(c, 2, q), FE_1 at 3 gives F(c, 3, r). Nothing is put
   between the expansions, so F must bring its own comma or semicolon. */
#define ISUP_PP_FE_2(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_1(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_3(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_2(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_4(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_3(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_5(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_4(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_6(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_5(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_7(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_6(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_8(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_7(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_9(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_8(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_10(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_9(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_11(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_10(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_12(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_11(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_13(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_12(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_14(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_13(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_15(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_14(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_16(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_15(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_17(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_16(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_18(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_17(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_19(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_18(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_20(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_19(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_21(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_20(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_22(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_21(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_23(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_22(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_24(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_23(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_25(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_24(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_26(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_25(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_27(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_26(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_28(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_27(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_29(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_28(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_30(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_29(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_31(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_30(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_32(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_31(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_33(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_32(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_34(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_33(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_35(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_34(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_36(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_35(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_37(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_36(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_38(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_37(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_39(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_38(F, c, ISUP_PP_INC(i), __VA_ARGS__)
#define ISUP_PP_FE_40(F, c, i, x, ...) F(c, i, x) ISUP_PP_FE_39(F, c, ISUP_PP_INC(i), __VA_ARGS__)

#endif
