grid <- list(dims = 1:2, T = c(50, 100, 200, 400), N = 1500)

make_cli_table <- function(design) {
  dir <- fresh_dir()
  write_job(design, file.path(dir, "TB"), dims = 1, T = 50, N = grid$N)
  run_cli(dir, c("table", "TB", "--dims", "1-2", "--T", paste(grid$T, collapse = ","), "--N", grid$N, "--threads", "2"))
  dir
}

test_that("mirvo_table gives the rows of mirvo table's CSV, and out= its files", {
  design <- mirvo_design(unrestricted = "constant")
  dir <- make_cli_table(design)
  prefix <- file.path(fresh_dir(), "TB")
  tab <- mirvo_table(design, dims = grid$dims, T = grid$T, N = grid$N, out = prefix, threads = 3)
  cli <- utils::read.csv(file.path(dir, "TB.table.csv"), stringsAsFactors = FALSE, na.strings = "")
  expect_equal(as.data.frame(unclass(tab))[names(cli)], cli, ignore_attr = TRUE)
  expect_identical(readBin(paste0(prefix, ".table.csv"), "raw", 1e7), readBin(file.path(dir, "TB.table.csv"), "raw", 1e7))
  expect_equal(read_table(prefix)$value, tab$value)
})

test_that("pvalue gives mirvo pvalue's answers, vectorised in stat and dims", {
  design <- mirvo_design(unrestricted = "constant")
  dir <- make_cli_table(design)
  tab <- read_table(file.path(dir, "TB.table.json"))
  stats <- c(1.2, 4.1, 9.8)
  got <- pvalue(tab, stats, dims = c(1, 2, 2))
  for (i in seq_along(stats)) {
    d <- c(1, 2, 2)[i]
    cli <- cli_pvalue(dir, stats[i], d)
    expect_identical(c(got$p[i], got$se[i]), unname(cli[c("p", "se")]), info = i)
    expect_identical(got$method[i], "surface-fit", info = i)
  }
  expect_true(all(diff(pvalue(tab, c(2, 4, 8, 16), dims = 2)$p) < 0))
  expect_error(pvalue(tab, 3, dims = 7), "p-r 7")
  expect_error(pvalue(tab, NA_real_, dims = 1), "none missing")
})

test_that("a damaged table file is refused, a table read from CSV gives no p-values", {
  dir <- make_cli_table(mirvo_design(unrestricted = "constant"))
  json <- file.path(dir, "TB.table.json")
  text <- readLines(json)
  writeLines(substr(text, 1, nchar(text) / 2), json)
  expect_error(read_table(json), "TB.table.json")
  expect_error(pvalue(read_table(file.path(dir, "TB.table.csv")), 3, dims = 1), "no table file")
})
