function () {
    return this.textContent;
}
