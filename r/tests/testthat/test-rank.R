# One cache of the designs' tables for the file: each is simulated once.
rank_cache <- file.path(tempdir(), "mirvo-rank-cache")
small_N <- 2000

# Three series with one cointegrating relation, a constant drift and, from
# observation 61 on, a steeper trend in the first.
simulated_series <- function(n = 120, seed = 11) {
  set.seed(seed)
  e <- matrix(rnorm(3 * n), n, 3)
  x <- apply(e, 2, cumsum) + outer(seq_len(n), c(0.05, 0.02, -0.03))
  x[, 2] <- 0.5 * x[, 1] + rnorm(n)
  x[61:n, 1] <- x[61:n, 1] + 0.1 * seq_len(n - 60)
  colnames(x) <- c("a", "b", "c")
  x
}

test_that("the statistics are urca's ca.jo's, trace and eigen, for each ecdet and K", {
  skip_if_not_installed("urca")
  x <- simulated_series()
  for (ecdet in c("none", "const", "trend")) {
    for (K in 2:3) {
      tested <- rank_test(x, lags = K, case = mirvo:::urca_case[[ecdet]], N = small_N, cache = rank_cache,
                          progress = FALSE)
      for (type in c("trace", "eigen")) {
        jo <- urca::ca.jo(x, type = type, ecdet = ecdet, K = K)  # the long-run form, urca's default
        ours <- tested$table[[if (type == "trace") "trace" else "maxeig"]]
        expect_equal(ours, rev(jo@teststat), tolerance = 1e-8, info = paste(ecdet, K, type))
        expect_equal(tested$eigenvalues, jo@lambda[seq_len(ncol(x))], tolerance = 1e-8, info = paste(ecdet, K))
      }
    }
  }
})

test_that("pvalues of a ca.jo result reject exactly where Mirvo's 95 % value is passed", {
  skip_if_not_installed("urca")
  x <- simulated_series()
  for (ecdet in c("none", "const", "trend")) {
    jo <- urca::ca.jo(x, type = "trace", ecdet = ecdet, K = 2)
    got <- pvalues(jo, N = small_N, cache = rank_cache)
    expect_equal(got$r, 0:2)
    expect_equal(got$statistic, unname(rev(jo@teststat)))
    expect_equal(got$urca_cv95, unname(rev(jo@cval[, 2])))
    expect_false(anyNA(got$p))
    expect_identical(got$p < 0.05, got$statistic > got$cv95, info = ecdet)
  }
  season <- urca::ca.jo(x, type = "trace", ecdet = "none", K = 2, season = 4)
  expect_error(pvalues(season, N = small_N, cache = rank_cache), "season")
})

test_that("a rank test gives the command line's table, rank, beta and alpha", {
  dir <- fresh_dir()
  x <- simulated_series()
  write.csv(data.frame(x), file.path(dir, "d.csv"), row.names = FALSE)
  cli <- utils::read.csv(text = run_cli(dir, c("rank", "d.csv", "--case", "D", "--N", small_N, "--cache", rank_cache,
                                               "--csv")))
  tested <- rank_test(x, case = "D", N = small_N, cache = rank_cache, progress = FALSE)
  expect_equal(tested$table, cli, tolerance = 1e-12)
  expect_equal(nrow(tested$beta), 4)  # the three levels and the restricted trend
  expect_equal(unname(tested$beta[seq_len(tested$rank), , drop = FALSE]), diag(tested$rank))
  expect_equal(dim(tested$alpha), c(3, tested$rank))
  expect_output(print(tested), "trace")
  expect_identical(as.data.frame(tested), tested$table)
})

test_that("a ts object's time index names a break date", {
  x <- simulated_series()
  series <- stats::ts(x, start = c(1990, 1), frequency = 4)
  at_label <- rank_test(series, case = "C", restricted = "broken_linear@2005Q1", N = small_N, cache = rank_cache,
                        progress = FALSE)
  at_fraction <- rank_test(x, case = "C", restricted = "broken_linear@0.5", N = small_N, cache = rank_cache,
                           progress = FALSE)
  expect_equal(at_label$table$trace, at_fraction$table$trace)
  skip_if_not_installed("zoo")
  quarterly <- zoo::zoo(x, zoo::as.yearqtr(1990 + (seq_len(nrow(x)) - 1) / 4))
  at_zoo <- rank_test(quarterly, case = "C", restricted = "broken_linear@2005Q1", N = small_N, cache = rank_cache,
                      progress = FALSE)
  expect_equal(at_zoo$table$trace, at_fraction$table$trace)
})

test_that("bad data and options are refused with the reason", {
  x <- simulated_series()
  missing <- x
  missing[7, 2] <- NA
  expect_error(rank_test(missing, N = small_N, cache = rank_cache), "row 7, column b")
  expect_error(rank_test(data.frame(a = letters[1:20], b = rnorm(20)), N = small_N, cache = rank_cache),
               "column a is not numeric")
  expect_error(rank_test(x, case = "F", N = small_N, cache = rank_cache), "should be one of")
  expect_error(rank_test(x, lags = 0, N = small_N, cache = rank_cache), "lags = 0")
  expect_error(rank_test(x, restricted = "quadratic", N = small_N, cache = rank_cache), "quadratic")
  expect_error(rank_test(x[1:4, ], N = small_N, cache = rank_cache))
})
